#pragma once

#include "core/shared_task.h"
#include "identity/corvane_account_client.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace corvane {

// Whether the user is signed in to the cloud account: the one place that knows. It runs one
// restore, sign-in or sign-out at a time, keeps a pending second-factor challenge between the two
// sign-in steps, and turns every account error into one message. Emits changed() after every
// visible change, until disposed.
class MailCorvaneAccount : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application provides the cloud identity")

public:
    explicit MailCorvaneAccount(std::shared_ptr<CorvaneAccountClient> client, QObject *parent = nullptr);
    ~MailCorvaneAccount() override;

    // The client, for the settings sync's document calls. A caller holds it until its call ends:
    // the identity may go while a call waits.
    const std::shared_ptr<CorvaneAccountClient> &client() const { return client_; }

    const std::optional<CorvaneProfile> &profile() const { return profile_; }
    bool busy() const { return busy_; }
    bool restoredFromDevice() const { return restoredFromDevice_; }
    // A Chinese source text: an error's user text or the sign-out outcome; screens translate it.
    const std::optional<QString> &message() const { return message_; }
    const std::optional<CorvaneAccountError> &error() const { return error_; }
    bool challengePending() const { return challengeId_.has_value(); }

    // The start-up restore: the first call starts it, later calls wait for the same one.
    QCoro::Task<void> restore();
    // True once signed in. With a pending challenge only the code is used, else only the user
    // name and password. False at once while another operation runs.
    QCoro::Task<bool> signIn(QString username, QString password, QString code);
    // Forgets the pending challenge and the message; sends nothing.
    void cancelSignInChallenge();
    QCoro::Task<void> signOut();
    // Closes the client; nobody is notified any more.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<void> runRestore(QPointer<MailCorvaneAccount> self, std::shared_ptr<CorvaneAccountClient> client);
    void notify();
    void showError(CorvaneAccountError error);

    std::shared_ptr<CorvaneAccountClient> client_;
    std::optional<CorvaneProfile> profile_;
    bool busy_ = false;
    bool restoredFromDevice_ = false;
    std::optional<QString> message_;
    std::optional<CorvaneAccountError> error_;
    std::optional<QString> challengeId_;
    std::optional<SharedTask<void>> restoring_;
    bool disposed_ = false;
};

} // namespace corvane
