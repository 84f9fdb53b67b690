#pragma once

#include "identity/mail_settings_sync_scope.h"
#include "ui/mail_account_website_opener.h"
#include "ui/mail_corvane_login_page.h"
#include "ui/mail_settings_sync_page.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace corvane {

class AccountWebsiteLauncher;
class MailCorvaneAccount;

// The personal center: who is signed in to the cloud account, sign-in and sign-out, the account
// website, and the way to the settings-sync pages. It redraws whenever the identity changes and
// keeps no account state of its own.
class MailPersonalCenterModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application opens the personal center")
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString accountLine READ accountLine NOTIFY changed)
    Q_PROPERTY(QString maskedEmail READ maskedEmail NOTIFY changed)
    Q_PROPERTY(QString syncLine READ syncLine NOTIFY changed)
    Q_PROPERTY(QString signInLabel READ signInLabel NOTIFY changed)
    Q_PROPERTY(QString signOutLabel READ signOutLabel NOTIFY changed)
    Q_PROPERTY(bool settingsSyncAvailable READ settingsSyncAvailable NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(MailAccountWebsiteOpener *website READ website CONSTANT)

public:
    // Makes the settings-sync page's model, which the caller owns.
    using SettingsSyncPage = std::function<MailSettingsSyncPageModel *()>;

    // Without a settings sync the entry to its pages is hidden and sync counts as off.
    MailPersonalCenterModel(MailCorvaneAccount *identity, AccountWebsiteLauncher *website,
                            MailSettingsSyncScope *settingsSync = nullptr, SettingsSyncPage settingsSyncPage = {},
                            QObject *parent = nullptr);
    ~MailPersonalCenterModel() override;

    bool signedIn() const;
    bool busy() const;
    QString heading() const;
    // The user name, or the signed-out line.
    QString accountLine() const;
    QString maskedEmail() const;
    // "Light settings sync is not on" while signed in with sync off; else empty.
    QString syncLine() const;
    QString signInLabel() const;
    QString signOutLabel() const;
    bool settingsSyncAvailable() const { return settingsSync_ && settingsSyncPage_; }
    QString message() const;
    MailAccountWebsiteOpener *website() const { return website_; }

    // The sign-in page for the same identity; the caller shows it and owns it, and this model
    // closes it when it goes first.
    Q_INVOKABLE MailCorvaneLoginPageModel *createLoginPage();
    Q_INVOKABLE void signOut();
    // The page has gone: a sign-in page still open over it is closed too, so that its password
    // does not wait for the script engine to collect the page. Also done when this model goes.
    void closeSignIn();
    // The Zoviv Irir page for the "App settings sync" button; none without a settings sync. The
    // caller shows it and owns it.
    Q_INVOKABLE corvane::MailSettingsSyncPageModel *createSettingsSyncPage();

Q_SIGNALS:
    void changed();

private:
    QPointer<MailCorvaneAccount> identity_;
    AccountWebsiteLauncher *launcher_;
    QPointer<MailSettingsSyncScope> settingsSync_;
    SettingsSyncPage settingsSyncPage_;
    MailAccountWebsiteOpener *website_;
    QPointer<MailCorvaneLoginPageModel> login_;
};

} // namespace corvane
