/*
 * Runs restore, sign-in and sign-out through the account client and holds what a screen shows of
 * them: profile, pending challenge, error, message and busy state. The operations set busy_ before
 * their wait and clear it after, and signIn() and signOut() refuse to start while it is set or
 * after dispose(). Because this object may be destroyed during a wait, the coroutines keep their
 * own client reference and afterwards reach members only through a checked QPointer.
 */
#include "identity/mail_corvane_account.h"

#include <QPointer>

namespace corvane {

namespace {
const QString kSignedOut = QStringLiteral("已退出 CORVANE，第三方邮箱保持连接。");
const QString kSignedOutLocally = QStringLiteral("本机已退出 CORVANE；服务器会话撤销暂未确认。第三方邮箱保持连接。");
} // namespace

MailCorvaneAccount::MailCorvaneAccount(std::shared_ptr<CorvaneAccountClient> client, QObject *parent)
    : QObject(parent), client_(std::move(client))
{
}

MailCorvaneAccount::~MailCorvaneAccount()
{
    dispose();
}

void MailCorvaneAccount::notify()
{
    // Silent after dispose(), so an operation that ends late does not signal a holder that is
    // shutting down.
    if (!disposed_)
        Q_EMIT changed();
}

void MailCorvaneAccount::showError(CorvaneAccountError error)
{
    error_ = error;
    message_ = corvaneAccountErrorText(error);
}

void MailCorvaneAccount::dispose()
{
    if (disposed_)
        return;
    // Set before close(), because closing ends pending requests and may resume their coroutines,
    // whose notify() must already be silent. The client is shared, so its other holders cannot
    // send requests afterwards either.
    disposed_ = true;
    client_->close();
}

QCoro::Task<void> MailCorvaneAccount::restore()
{
    // The first call starts the run and later calls wait for that same one, so repeated calls do
    // not read the device's session again.
    if (!restoring_)
        restoring_.emplace(runRestore(this, client_));
    auto waiting = restoring_->result();
    co_await std::move(waiting);
}

// Every step after a wait looks whether the holder still lives; the client is kept alive by the
// task's own reference.
QCoro::Task<void> MailCorvaneAccount::runRestore(QPointer<MailCorvaneAccount> self,
                                                 std::shared_ptr<CorvaneAccountClient> client)
{
    self->busy_ = true;
    self->notify();
    std::optional<CorvaneProfile> profile;
    std::optional<CorvaneAccountError> failed;
    try {
        auto restoring = client->restore();
        profile = co_await std::move(restoring);
    } catch (const CorvaneAccountFailure &failure) {
        failed = failure.error();
    } catch (...) {
        if (self) {
            self->busy_ = false;
            self->notify();
        }
        throw;
    }
    if (!self)
        co_return;
    // On failure the profile stays as it was and only the error is shown.
    if (failed) {
        self->showError(*failed);
    } else {
        self->profile_ = profile;
        self->restoredFromDevice_ = true;
    }
    self->busy_ = false;
    self->notify();
}

// Serves both steps of a sign-in. Without a pending challenge it sends the name and password and
// ignores the code; with one it sends the code and ignores the other two. It returns true only
// once a profile is there, so false can also mean that a code is now needed.
QCoro::Task<bool> MailCorvaneAccount::signIn(QString username, QString password, QString code)
{
    if (busy_ || disposed_)
        co_return false;
    QPointer<MailCorvaneAccount> self(this);
    const std::shared_ptr<CorvaneAccountClient> client = client_;
    busy_ = true;
    restoredFromDevice_ = false;
    error_.reset();
    message_.reset();
    notify();

    const std::optional<QString> challenge = challengeId_;
    std::optional<CorvaneAccountError> failed;
    std::optional<CorvaneSignInStart> outcome;
    try {
        if (challenge) {
            auto completing = client->completeSignIn(*challenge, code);
            const CorvaneProfile signedIn = co_await std::move(completing);
            outcome = CorvaneSignInStart{std::nullopt, signedIn};
        } else {
            auto beginning = client->beginSignIn(username, password);
            outcome = co_await std::move(beginning);
        }
    } catch (const CorvaneAccountFailure &failure) {
        failed = failure.error();
    } catch (...) {
        if (self) {
            self->busy_ = false;
            self->notify();
        }
        throw;
    }
    if (!self)
        co_return false;
    self->busy_ = false;
    // A failed attempt keeps challengeId_, so after a mistyped code the next signIn() tries the
    // same challenge again until cancelSignInChallenge() drops it.
    if (failed) {
        self->showError(*failed);
        self->notify();
        co_return false;
    }
    // A completed second step carries no challenge, so this also clears the one just used.
    self->challengeId_ = outcome->challengeId;
    self->profile_ = outcome->profile;
    if (outcome->challengeId) {
        self->showError(CorvaneAccountError::secondFactorRequired);
        self->notify();
        co_return false;
    }
    self->notify();
    co_return true;
}

void MailCorvaneAccount::cancelSignInChallenge()
{
    challengeId_.reset();
    error_.reset();
    message_.reset();
    notify();
}

QCoro::Task<void> MailCorvaneAccount::signOut()
{
    if (busy_ || disposed_)
        co_return;
    QPointer<MailCorvaneAccount> self(this);
    const std::shared_ptr<CorvaneAccountClient> client = client_;
    busy_ = true;
    error_.reset();
    notify();
    std::optional<bool> confirmed;
    std::optional<CorvaneAccountError> failed;
    try {
        auto signingOut = client->signOut();
        confirmed = co_await std::move(signingOut);
    } catch (const CorvaneAccountFailure &failure) {
        failed = failure.error();
    } catch (...) {
        if (self) {
            self->busy_ = false;
            self->notify();
        }
        throw;
    }
    if (!self)
        co_return;
    if (failed) {
        // The client throws its own failure only when the stored token could not be read or
        // removed, so the profile stays. An unconfirmed logout arrives as false instead and clears
        // it.
        self->showError(*failed);
    } else {
        self->profile_.reset();
        self->message_ = *confirmed ? kSignedOut : kSignedOutLocally;
    }
    self->busy_ = false;
    self->notify();
}

} // namespace corvane
