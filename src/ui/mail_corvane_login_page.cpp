/*
 * Drives a two-step sign-in form on top of a shared identity object. submit() starts the coroutine
 * submitted(), which checks the fields of the current step, awaits the identity's signIn() and
 * then either asks for the page to be closed or picks the next step by whether a challenge is
 * pending. Busy state and message are read from the identity, whose changes are passed on as
 * stateChanged. Once end() has set closed_, a sign-in that finishes late changes nothing here.
 */
#include "ui/mail_corvane_login_page.h"

#include "identity/mail_corvane_account.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "core/quiet_task.h"
#include "core/secure_wipe.h"

#include <utility>

namespace corvane {

MailCorvaneLoginPageModel::MailCorvaneLoginPageModel(MailCorvaneAccount *identity, AccountWebsiteLauncher *website,
                                                     QObject *parent)
    : QObject(parent), identity_(identity), website_(new MailAccountWebsiteOpener(website, this))
{
    // A challenge still pending (another sign-in page left it) continues with the code.
    challengeMode_ = identity_ && identity_->challengePending();
    if (identity_)
        connect(identity_, &MailCorvaneAccount::changed, this, &MailCorvaneLoginPageModel::stateChanged);
    connect(&MailLanguageScope::instance(), &MailLanguageScope::activeLanguageChanged, this,
            &MailCorvaneLoginPageModel::stateChanged);
}

MailCorvaneLoginPageModel::~MailCorvaneLoginPageModel()
{
    // Nobody shows a model that is going: there is no screen to tell.
    end(false);
}

void MailCorvaneLoginPageModel::setUsername(const QString &value)
{
    // Equal values emit nothing, so a two-way binding settles instead of echoing.
    if (value == username_)
        return;
    username_ = value;
    Q_EMIT fieldsChanged();
}

void MailCorvaneLoginPageModel::setPassword(const QString &value)
{
    if (value == password_)
        return;
    password_ = value;
    Q_EMIT fieldsChanged();
}

void MailCorvaneLoginPageModel::setCode(const QString &value)
{
    if (value == code_)
        return;
    code_ = value;
    Q_EMIT fieldsChanged();
}

bool MailCorvaneLoginPageModel::busy() const
{
    return identity_ && identity_->busy();
}

QString MailCorvaneLoginPageModel::message() const
{
    return identity_ && identity_->message() ? mailText(*identity_->message()) : QString();
}

QString MailCorvaneLoginPageModel::submitLabel() const
{
    // Busy comes first: while a sign-in runs, both steps show the same label.
    if (busy())
        return mailText(QStringLiteral("正在登录…"));
    return challengeMode_ ? mailText(QStringLiteral("确认并登录")) : mailText(QStringLiteral("登录"));
}

QString MailCorvaneLoginPageModel::usernameError() const
{
    // The error is kept as its source text and translated on reading, so it follows a language
    // change.
    return usernameError_.isEmpty() ? QString() : mailText(usernameError_);
}

QString MailCorvaneLoginPageModel::passwordError() const
{
    return passwordError_.isEmpty() ? QString() : mailText(passwordError_);
}

QString MailCorvaneLoginPageModel::codeError() const
{
    return codeError_.isEmpty() ? QString() : mailText(codeError_);
}

QString MailCorvaneLoginPageModel::footnote() const
{
    return mailText(corvaneSignInFootnote());
}

void MailCorvaneLoginPageModel::submit()
{
    runQuietly(submitted());
}

QCoro::Task<void> MailCorvaneLoginPageModel::submitted()
{
    if (closed_ || !identity_)
        co_return;
    usernameError_.clear();
    passwordError_.clear();
    codeError_.clear();
    // Only the visible step is checked. The password is cleared after each attempt, so requiring
    // it in the code step would block the form.
    if (challengeMode_) {
        if (code_.size() != 6)
            codeError_ = QString::fromUtf16(mailTextKey(u"请输入 6 位动态码"));
    } else {
        if (username_.trimmed().isEmpty())
            usernameError_ = QString::fromUtf16(mailTextKey(u"请输入 CORVANE 账号"));
        if (password_.isEmpty())
            passwordError_ = QString::fromUtf16(mailTextKey(u"请输入密码"));
    }
    // Emitted before the busy check, so that old errors vanish and new ones appear even when no
    // sign-in is started.
    Q_EMIT stateChanged();
    if (!usernameError_.isEmpty() || !passwordError_.isEmpty() || !codeError_.isEmpty() || identity_->busy())
        co_return;

    // The page may be closed or destroyed while the sign-in is awaited. After resuming, members
    // are reached only through this pointer, and only once it is known to be set.
    QPointer<MailCorvaneLoginPageModel> self(this);
    auto signingIn = identity_->signIn(username_, password_, code_);
    const bool signedIn = co_await std::move(signingIn);
    if (!self || self->closed_)
        co_return;
    // Both secrets are emptied whatever the result, so a failed attempt needs them typed again;
    // the user name stays.
    self->password_.clear();
    self->code_.clear();
    Q_EMIT self->fieldsChanged();
    if (signedIn) {
        Q_EMIT self->closeRequested();
        co_return;
    }
    // An accepted password that still needs a code arrives here as false with a challenge pending,
    // which moves the form to the code step. Without a challenge it shows the password step.
    self->challengeMode_ = self->identity_ && self->identity_->challengePending();
    Q_EMIT self->stateChanged();
}

void MailCorvaneLoginPageModel::backToPassword()
{
    // A running sign-in is not interrupted; its result decides the step.
    if (busy())
        return;
    if (identity_)
        identity_->cancelSignInChallenge();
    challengeMode_ = false;
    code_.clear();
    codeError_.clear();
    Q_EMIT fieldsChanged();
    Q_EMIT stateChanged();
}

void MailCorvaneLoginPageModel::close()
{
    end(true);
}

void MailCorvaneLoginPageModel::end(bool tellScreen)
{
    if (closed_)
        return;
    // Set first, so that the destructor does nothing after close() and a resumed submitted()
    // stops.
    closed_ = true;
    if (identity_) {
        // Disconnected before cancelling, so that changes the identity reports from then on no
        // longer reach this model.
        disconnect(identity_, nullptr, this, nullptr);
        if (identity_->challengePending())
            identity_->cancelSignInChallenge();
    }
    // The screen lets go of its copies once told the fields are empty; the wipe after that
    // reaches the text itself rather than a copy made for it.
    QString password = std::exchange(password_, QString());
    QString code = std::exchange(code_, QString());
    username_.clear();
    if (tellScreen)
        Q_EMIT fieldsChanged();
    secureWipe(password);
    secureWipe(code);
}

} // namespace corvane
