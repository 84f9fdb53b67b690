/*
 * Runs sign-in, restore and sign-out through the whole chain an application start uses: the
 * account holder calls the client, and the client keeps its token in a credential slot behind the
 * messenger channel. Each start builds a new holder, client and store over the same credentials,
 * so a session can pass from one start to the next only through that slot. The tests read the slot
 * directly to see what was really stored. A second fixture repeats the steps where secure storage
 * does not answer.
 */
#include "identity/corvane_session_store.h"
#include "identity/mail_corvane_account.h"
#include "security/credential_slots.h"
#include "security/windows_credential_store.h"

#include "support/account_service.h"
#include "support/host_credentials.h"
#include "support/wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using Error = CorvaneAccountError;

// The cloud session in the real Secret Service of the private desktop session, through the
// host's credentials channel, against the local account service.
class DeviceSessionTest : public AccountServiceTest {
protected:

    void SetUp() override
    {
        AccountServiceTest::SetUp();
        service_->addUser(QStringLiteral("alice"), password_, QStringLiteral("alice@example.com"));
        // The slot outlives a single test, so a session left by an earlier one has to go before
        // restore could find it.
        wait(credentials_.remove(kIdentitySessionSlot));
    }

    // A holder as the application makes it at each start.
    std::unique_ptr<MailCorvaneAccount> start()
    {
        auto client = std::make_shared<CorvaneAccountClient>(std::make_shared<DeviceCorvaneSessionStore>(credentials_),
                                                             service_->clientOptions());
        return std::make_unique<MailCorvaneAccount>(client);
    }

    // Reads past the holder and the client, so it shows what is stored and not what they remember.
    std::optional<QString> slot() { return wait(credentials_.read(kIdentitySessionSlot)); }

    // A canary: it must never reach a file.
    const QString password_ = QStringLiteral("canary-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The order matters: the host and the credential store both take a reference to the messenger,
    // so it has to be built before them and destroyed after them.
    ChannelMessenger messenger_;
    HostCredentials host_{messenger_};
    WindowsMailCredentialStore credentials_{messenger_};
};

// Every file below `root` that holds one of `secrets`, in UTF-8 or UTF-16.
QStringList filesHolding(const QString &root, const QStringList &secrets)
{
    QStringList found;
    // Hidden entries are included because settings and data often lie in dot directories, which
    // would otherwise be skipped.
    QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        for (const QString &secret : secrets) {
            // QString::size counts 16-bit units, so the byte length is twice that: the 43
            // characters of the password give 86 bytes, in the byte order of the machine.
            const QByteArray utf16(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2);
            if (bytes.contains(secret.toUtf8()) || bytes.contains(utf16))
                found << file.fileName();
        }
    }
    return found;
}

TEST_F(DeviceSessionTest, TheSessionIsWrittenAtSignInReadAtRestoreAndDeletedAtSignOut)
{
    auto first = start();
    ASSERT_TRUE(wait(first->signIn(QStringLiteral("alice"), password_, QString())));
    const std::optional<QString> token = slot();
    ASSERT_TRUE(token);
    EXPECT_TRUE(CorvaneAccountClient::isTokenShaped(*token)) << "the slot holds the bare token";
    // The first holder is gone before the second starts, so nothing kept in its memory can help
    // the restore.
    first.reset();

    // The next start finds the session.
    auto second = start();
    wait(second->restore());
    ASSERT_TRUE(second->profile());
    EXPECT_EQ(second->profile()->username, QStringLiteral("alice"));
    EXPECT_TRUE(second->restoredFromDevice());

    // No file of the device, and no message, carries the password or the token.
    const QStringList secrets{password_, *token};
    // The search runs while the session is still active, so it covers what sign-in and restore
    // wrote, before sign-out could remove it.
    EXPECT_EQ(filesHolding(QDir::homePath(), secrets), QStringList());
    // The data and configuration directories can be set to places outside the home directory, so
    // they are searched as well.
    for (const QString &root : {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                                QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)})
        EXPECT_EQ(filesHolding(root, secrets), QStringList()) << root.toStdString();

    wait(second->signOut());
    EXPECT_FALSE(second->profile());
    EXPECT_EQ(second->message(), QStringLiteral("已退出 CORVANE，第三方邮箱保持连接。"));
    EXPECT_EQ(slot(), std::nullopt);
}

TEST_F(DeviceSessionTest, ASlotValueOfTheWrongShapeIsDeletedWithoutAsking)
{
    // The JSON text is not a bare token, so restore has to clear the slot, stay silent and send no
    // request.
    wait(credentials_.write(kIdentitySessionSlot, QStringLiteral("{\"token\": \"not a bare token\"}")));
    auto holder = start();
    wait(holder->restore());
    EXPECT_FALSE(holder->profile());
    EXPECT_FALSE(holder->message());
    EXPECT_EQ(slot(), std::nullopt);
    EXPECT_EQ(service_->requests().size(), 0u);
}

TEST_F(DeviceSessionTest, AnExpiredSessionLeavesTheSlotAtRestore)
{
    auto first = start();
    ASSERT_TRUE(wait(first->signIn(QStringLiteral("alice"), password_, QString())));
    // The first holder never signs out, so the slot still has the token, and the second start
    // learns from the service that it is no longer valid.
    service_->expireSessions(QStringLiteral("alice"));
    auto second = start();
    wait(second->restore());
    EXPECT_FALSE(second->profile());
    EXPECT_EQ(slot(), std::nullopt);
}

// Run on a bus where no Secret Service answers (see tests/CMakeLists.txt).
class SessionWithoutSecretService : public DeviceSessionTest {
protected:
    // Does not call the parent's set-up, because that removes the slot and would fail on this bus.
    // The service is reset here instead.
    void SetUp() override
    {
        service_->reset();
        service_->addUser(QStringLiteral("alice"), password_, QStringLiteral("alice@example.com"));
    }
};

TEST_F(SessionWithoutSecretService, EveryStepIsSecureStorageAndNoSessionOutlivesIt)
{
    auto holder = start();
    EXPECT_FALSE(wait(holder->signIn(QStringLiteral("alice"), password_, QString())));
    EXPECT_EQ(holder->error(), Error::secureStorage);
    EXPECT_EQ(holder->message(), QStringLiteral("设备安全存储暂不可用，登录凭据未保存。"));
    EXPECT_FALSE(holder->profile());
    const Json requests = service_->requests();
    // The three requests are the login, the profile read and the logout that follows the failed
    // write.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2]["path"], "/api/account/logout") << "the new session is ended at the service";

    wait(holder->restore());
    EXPECT_EQ(holder->error(), Error::secureStorage);
    EXPECT_FALSE(holder->restoredFromDevice());

    DeviceCorvaneSessionStore store(credentials_);
    // Each operation is tried on its own, so one failure cannot hide another. The value written
    // has the 48 characters of a valid token, so its shape cannot be the reason for the error.
    for (const auto &step : std::initializer_list<std::function<void()>>{
             [&] { wait(store.read()); }, [&] { wait(store.write(QString(48, QLatin1Char('a')))); },
             [&] { wait(store.remove()); }}) {
        try {
            step();
            ADD_FAILURE() << "expected secureStorage";
        } catch (const CorvaneAccountFailure &failure) {
            EXPECT_EQ(failure.error(), Error::secureStorage);
        }
    }
}

} // namespace
} // namespace corvane::testing
