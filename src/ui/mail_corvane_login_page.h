#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include "ui/mail_account_website_opener.h"

namespace corvane {

class AccountWebsiteLauncher;
class MailAccountWebsiteOpener;
class MailCorvaneAccount;

// The sign-in page: user name and password, then, when the account asks for it, the six-digit
// code. The fields live here so that the page can empty the secret ones; validation runs only
// when the form is submitted. Closing the page forgets a pending second-factor challenge, so the
// next sign-in starts with the password again.
class MailCorvaneLoginPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The personal center opens the sign-in page")
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY fieldsChanged)
    Q_PROPERTY(bool challengeMode READ challengeMode NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(QString submitLabel READ submitLabel NOTIFY stateChanged)
    Q_PROPERTY(QString usernameError READ usernameError NOTIFY stateChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY stateChanged)
    Q_PROPERTY(QString codeError READ codeError NOTIFY stateChanged)
    Q_PROPERTY(QString footnote READ footnote NOTIFY stateChanged)
    Q_PROPERTY(MailAccountWebsiteOpener *website READ website CONSTANT)

public:
    MailCorvaneLoginPageModel(MailCorvaneAccount *identity, AccountWebsiteLauncher *website, QObject *parent = nullptr);
    ~MailCorvaneLoginPageModel() override;

    QString username() const { return username_; }
    QString password() const { return password_; }
    QString code() const { return code_; }
    void setUsername(const QString &value);
    void setPassword(const QString &value);
    void setCode(const QString &value);

    bool challengeMode() const { return challengeMode_; }
    bool busy() const;
    QString message() const;
    QString submitLabel() const;
    QString usernameError() const;
    QString passwordError() const;
    QString codeError() const;
    QString footnote() const;
    MailAccountWebsiteOpener *website() const { return website_; }

    // Validates the shown fields and signs in; closeRequested() follows a successful sign-in.
    Q_INVOKABLE void submit();
    // From the code step back to user name and password.
    Q_INVOKABLE void backToPassword();
    // The page is going away: forget the challenge and the secret fields, stop listening.
    Q_INVOKABLE void close();

    QCoro::Task<void> submitted();

Q_SIGNALS:
    void fieldsChanged();
    void stateChanged();
    void closeRequested();

private:
    // What close does; `tellScreen` first lets the screen drop its copies of the secret fields.
    void end(bool tellScreen);

    QPointer<MailCorvaneAccount> identity_;
    MailAccountWebsiteOpener *website_;
    QString username_;
    QString password_;
    QString code_;
    bool challengeMode_ = false;
    bool closed_ = false;
    QString usernameError_;
    QString passwordError_;
    QString codeError_;
};

} // namespace corvane
