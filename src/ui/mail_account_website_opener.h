#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace corvane {

class AccountWebsiteLauncher;
class ClockTimer;

// Opens a page of the account website for a screen, in the browser the user chose in the
// screen's browser dialog, and in the language the screen is shown in. A failure shows the
// brief notice for a few seconds.
class MailAccountWebsiteOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Pages provide the account website opener")
    Q_PROPERTY(bool lightCoreAvailable READ lightCoreAvailable CONSTANT)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    explicit MailAccountWebsiteOpener(AccountWebsiteLauncher *launcher, QObject *parent = nullptr);
    ~MailAccountWebsiteOpener() override;

    bool lightCoreAvailable() const;
    QString notice() const;

    // `browser` is "zhulan" or "system"; `view` a recovery view of the account page, or empty.
    Q_INVOKABLE void open(const QString &browser, bool registration, const QString &view);
    QCoro::Task<bool> opened(QString browser, bool registration, QString view);

Q_SIGNALS:
    void noticeChanged();

private:
    AccountWebsiteLauncher *launcher_;
    bool failed_ = false;
    std::unique_ptr<ClockTimer> noticeTimer_;
};

} // namespace corvane
