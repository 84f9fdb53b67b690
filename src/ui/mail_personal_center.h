#pragma once

#include "ui/mail_account_website_opener.h"
#include "ui/mail_corvane_login_page.h"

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
    // `settingsSyncOn` answers whether the settings sync is on for the signed-in user; without
    // a settings sync the entry to its pages is hidden and sync counts as off.
    MailPersonalCenterModel(MailCorvaneAccount *identity, AccountWebsiteLauncher *website,
                            std::function<bool()> settingsSyncOn = {}, QObject *parent = nullptr);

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
    bool settingsSyncAvailable() const { return static_cast<bool>(settingsSyncOn_); }
    QString message() const;
    MailAccountWebsiteOpener *website() const { return website_; }

    // The sign-in page for the same identity; the caller shows it and owns it.
    Q_INVOKABLE MailCorvaneLoginPageModel *createLoginPage();
    Q_INVOKABLE void signOut();
    // The settings-sync scope changed its state: redraw.
    void refresh();

Q_SIGNALS:
    void changed();
    // The entry to the settings-sync pages was pressed.
    void settingsSyncRequested();

private:
    QPointer<MailCorvaneAccount> identity_;
    AccountWebsiteLauncher *launcher_;
    std::function<bool()> settingsSyncOn_;
    MailAccountWebsiteOpener *website_;
};

} // namespace corvane
