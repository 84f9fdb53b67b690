#pragma once

#include <QObject>
#include <QVariant>

class QDBusVariant;

namespace corvane {

// The desktop's own light or dark preference and its "animations off" setting, read from the
// desktop portal's settings over the session bus and followed as they change. Where there is no
// portal (or no bus), the desktop prefers light and keeps its animations.
class MailDesktopSettings : public QObject {
    Q_OBJECT

public:
    explicit MailDesktopSettings(QObject *parent = nullptr);

    bool prefersDark() const { return prefersDark_; }
    bool animationsDisabled() const { return animationsDisabled_; }

    // Asks the portal for both settings without waiting for it, and listens for changes.
    void start();
    // One setting as the portal names it; settings this class does not follow are ignored.
    void apply(const QString &group, const QString &key, const QVariant &value);

Q_SIGNALS:
    void prefersDarkChanged();
    void animationsDisabledChanged();

private Q_SLOTS:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void read(const QString &group, const QString &key);

    bool prefersDark_ = false;
    bool animationsDisabled_ = false;
};

} // namespace corvane
