#pragma once

#include <QObject>
#include <QVariant>

#include <functional>

class QDBusVariant;

namespace corvane {

// The desktop's light or dark preference and its "animations off" setting where the host reads
// them from its platform itself (on Windows the app colour mode and the client-area animations),
// so that the app includes no header of the operating system. Plain C++.
class MailPlatformDesktop {
public:
    virtual ~MailPlatformDesktop() = default;

    virtual bool prefersDark() = 0;
    virtual bool animationsDisabled() = 0;
    // `changed` runs on the app's thread whenever either setting may have changed.
    virtual void watch(std::function<void()> changed) = 0;
};

// The desktop's own light or dark preference and its "animations off" setting, followed as they
// change: read from the desktop portal's settings over the session bus, or from the host's
// platform. Where neither tells (no portal, no bus), the desktop prefers light and keeps its
// animations.
class MailDesktopSettings : public QObject {
    Q_OBJECT

public:
    explicit MailDesktopSettings(QObject *parent = nullptr);

    bool prefersDark() const { return prefersDark_; }
    bool animationsDisabled() const { return animationsDisabled_; }

    // Asks the portal for both settings without waiting for it, and listens for changes.
    void start();
    // Takes both settings from the host's platform at once and again on every change it reports.
    // The platform stays with the host; a change it reports after this object is gone is ignored.
    void follow(MailPlatformDesktop &platform);
    // One setting as the portal names it; settings this class does not follow are ignored.
    void apply(const QString &group, const QString &key, const QVariant &value);

Q_SIGNALS:
    void prefersDarkChanged();
    void animationsDisabledChanged();

private Q_SLOTS:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void read(const QString &group, const QString &key);
    void setPrefersDark(bool dark);
    void setAnimationsDisabled(bool disabled);

    bool prefersDark_ = false;
    bool animationsDisabled_ = false;
};

} // namespace corvane
