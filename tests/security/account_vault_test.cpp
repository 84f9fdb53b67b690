/*
 * Checks how an account's storage paths are built and how its database directory and key slot are
 * created, opened and destroyed together. The path tests stand alone, while the vault tests share
 * a temp directory and a credential host that the vault manager reaches through the secret store,
 * the credential store and the messenger. Set-up empties the slots and then notes the host's call
 * count, so a test can tell whether the host was asked. The creation failures stop at different
 * steps and then look at both directory and slot, because a failed creation must not leave half an
 * account behind.
 */
#include "channels/storage_channel.h"
#include "platform/linux/linux_desktop_services.h"
#include "security/account_secret_store.h"
#include "security/credential_slots.h"
#include "security/windows_credential_store.h"
#include "storage/account_vault_manager.h"
#include "storage/sqlite_connection.h"
#include "support/error_message.h"
#include "support/host_credentials.h"
#include "support/qt_printers.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace corvane;
using corvane::testing::messageOf;
using corvane::testing::wait;

namespace {

const QString kId = QStringLiteral("16fd2706-8baf-433b-82eb-8c7fada847da");

TEST(AccountStoragePathsTest, AcceptsOnlyAWholeUuid)
{
    struct Case {
        QString id;
        bool valid;
    };
    // The id ends up as a directory name, so the check takes the 36 characters of a plain UUID and
    // nothing around them. Upper case passes and is kept as given in the path; left(35) cuts off
    // the last digit.
    const Case cases[] = {
        {kId, true},
        {kId.toUpper(), true},
        {QLatin1Char('{') + kId + QLatin1Char('}'), false},
        {kId + QLatin1Char('\n'), false},
        {kId.left(35), false},
        {QStringLiteral("../../etc"), false},
    };
    for (const auto &c : cases) {
        try {
            AccountStoragePaths paths(QStringLiteral("/data"), c.id);
            EXPECT_TRUE(c.valid) << c.id.toStdString();
            EXPECT_EQ(paths.accountDirectory(), QStringLiteral("/data/accounts/") + c.id);
            EXPECT_EQ(paths.databaseFile(), QStringLiteral("/data/accounts/") + c.id + QStringLiteral("/mail.db"));
        } catch (const ArgumentError &error) {
            EXPECT_FALSE(c.valid) << c.id.toStdString();
            EXPECT_EQ(error.message(), QStringLiteral("Expected a UUID"));
            EXPECT_EQ(error.name(), QStringLiteral("accountId"));
            EXPECT_EQ(error.invalidValue().toString(), c.id);
        }
    }
}

TEST(AccountStoragePathsTest, AsksTheHostForTheRoot)
{
    ChannelMessenger messenger;
    host::LinuxDesktopServices desktop;
    messenger.setHandler(kStorageChannel, [&](const QString &method, const QVariant &arguments) {
        return host::handleStorageCall(desktop, method, arguments);
    });
    const HostChannel storage(messenger, kStorageChannel);
    const AccountStoragePaths paths = wait(AccountStoragePaths::onDevice(storage, kId));
    EXPECT_EQ(paths.root(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                QStringLiteral("/CORVANE/Mail/mail-v1"));
    EXPECT_FALSE(QFileInfo::exists(paths.root())) << "the host names the root but never creates it";

    // The new handler takes the old one's place on the same channel. A success reply without a
    // value names no root and gives a StateError, whereas the error reply further down arrives as
    // a PlatformError with the host's message.
    messenger.setHandler(kStorageChannel, [](const QString &, const QVariant &) { return MethodReply::success(); });
    EXPECT_EQ(messageOf<StateError>([&] { wait(AccountStoragePaths::onDevice(storage, kId)); }),
              QStringLiteral("Local Windows app data directory unavailable"));

    messenger.setHandler(kStorageChannel, [](const QString &, const QVariant &) {
        return MethodReply::error(QStringLiteral("storage_unavailable"), QStringLiteral("Local app data unavailable"));
    });
    EXPECT_EQ(messageOf<PlatformError>([&] { wait(AccountStoragePaths::onDevice(storage, kId)); }),
              QStringLiteral("Local app data unavailable"));
}

const QString kOtherId = QStringLiteral("26fd2706-8baf-433b-82eb-8c7fada847da");

class AccountVaultTest : public corvane::testing::TempDirTest {
protected:
    // The keyring outlives each test; every test starts from empty slots.
    void SetUp() override
    {
        for (const QString &id : {kId, kOtherId})
            wait(secrets_->deleteAccountSecrets(id));
        // Read after the deletions, so that their own calls to the host do not show up in
        // hostCalls().
        baseCalls_ = host_.calls();
    }

    int hostCalls() const { return host_.calls() - baseCalls_; }

    AccountStoragePaths paths(const QString &root) const { return AccountStoragePaths(root, kId); }
    AccountStoragePaths paths() const { return paths(dir_.path()); }
    // Reads the slot itself rather than through the secret store, so any text left in it counts,
    // usable as a key or not.
    std::optional<QString> keySlot() { return wait(slots_->read(databaseKeySlot(kId))); }

    // Members are built in this order and destroyed in reverse. Each of the next four takes one
    // declared before it, so moving a line could hand over a member that is not built yet.
    ChannelMessenger messenger_;
    corvane::testing::HostCredentials host_{messenger_};
    std::shared_ptr<WindowsMailCredentialStore> slots_ = std::make_shared<WindowsMailCredentialStore>(messenger_);
    std::shared_ptr<DeviceAccountSecretStore> secrets_ = std::make_shared<DeviceAccountSecretStore>(slots_);
    AccountVaultManager vaults_{secrets_};
    int baseCalls_ = 0;
};

TEST_F(AccountVaultTest, CreatedVaultOpensAgainWithItsStoredKey)
{
    auto database = wait(vaults_.create(paths()));
    ASSERT_TRUE(database);
    const Account account{kId, QStringLiteral("qq"), QStringLiteral("me@qq.com"), kId};
    database->saveAccount(account, QStringLiteral("我"));
    database->close();
    database.reset();
    EXPECT_TRUE(QFileInfo::exists(paths().databaseFile()));
    const auto key = wait(secrets_->readDatabaseKey(kId));
    ASSERT_TRUE(key);
    EXPECT_NE(*key, QByteArray(32, '\0'));

    auto reopened = wait(vaults_.open(paths()));
    EXPECT_EQ(reopened->readAccount(), account);
}

TEST_F(AccountVaultTest, EveryVaultGetsAFreshKey)
{
    wait(vaults_.create(paths()))->close();
    wait(vaults_.create(AccountStoragePaths(dir_.path(), kOtherId)))->close();
    // Both sides are optionals, and two empty ones are equal, so this also fails if neither key
    // was stored.
    EXPECT_NE(wait(secrets_->readDatabaseKey(kId)), wait(secrets_->readDatabaseKey(kOtherId)));
}

TEST_F(AccountVaultTest, ExistingDirectoryFailsBeforeAnySecretIsWritten)
{
    ASSERT_TRUE(QDir().mkpath(paths().accountDirectory()));
    EXPECT_EQ(messageOf<StateError>([&] { wait(vaults_.create(paths())); }),
              QStringLiteral("Account storage already exists"));
    // Has to come before keySlot(), which asks the host itself. Zero calls means that the
    // directory check runs before even a look at the slot.
    EXPECT_EQ(hostCalls(), 0);
    EXPECT_EQ(keySlot(), std::nullopt);
}

TEST_F(AccountVaultTest, FilledKeySlotFailsWithoutMakingTheDirectory)
{
    wait(secrets_->writeDatabaseKey(kId, QByteArray(32, 'k')));
    EXPECT_EQ(messageOf<StateError>([&] { wait(vaults_.create(paths())); }),
              QStringLiteral("Account database key already exists"));
    EXPECT_FALSE(QFileInfo::exists(paths().accountDirectory()));
    // The old key must survive the refusal, as a database made with it could not be opened with
    // another.
    EXPECT_EQ(wait(secrets_->readDatabaseKey(kId)), QByteArray(32, 'k'));
}

TEST_F(AccountVaultTest, DirectoryThatCannotBeMadeLeavesNoSlot)
{
    // A root that is a plain file: no directory can be made below it.
    const QString root = path(QStringLiteral("not-a-directory"));
    QFile file(root);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Neither directory nor slot exists yet, so creation passes both earlier checks and fails at
    // making the directory.
    EXPECT_THROW(wait(vaults_.create(paths(root))), CorvaneError);
    EXPECT_EQ(keySlot(), std::nullopt);
    EXPECT_FALSE(QFileInfo(paths(root).accountDirectory()).exists());
}

// While it lives, the process may make directories but not write one byte into a file, as on a
// full disk. (It holds for root too, unlike permissions.)
class NoFileBytes {
public:
    NoFileBytes()
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit none = saved_;
        // Lowers the soft limit and leaves the hard one, up to which an unprivileged process may
        // raise it again in the destructor.
        none.rlim_cur = 0;
        // Past the limit a write fails rather than ending the process.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoFileBytes()
    {
        // The reverse of the constructor's order: the limit goes back before the signal does, so
        // no write meets the zero limit while SIGXFSZ could still end the process.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    NoFileBytes(const NoFileBytes &) = delete;
    NoFileBytes &operator=(const NoFileBytes &) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

TEST_F(AccountVaultTest, DatabaseThatCannotBeWrittenLeavesNeitherSlotNorDirectory)
{
    // Carried out of the block so that the checks, with their read of the keyring, run under the
    // normal limit again.
    std::optional<SqliteError> failure;
    {
        NoFileBytes fullDisk;
        try {
            wait(vaults_.create(paths()));
        } catch (const SqliteError &error) {
            failure = error;
        }
    }
    // The database's own error comes back, not one of the clean-up after it.
    ASSERT_TRUE(failure) << "expected the database engine's error";
    EXPECT_EQ(failure->message(), QStringLiteral("disk I/O error"));
    // dir() on the account directory's path gives its parent, "accounts". Its presence shows that
    // creation got past making directories before the write failed.
    EXPECT_TRUE(QFileInfo(paths().accountDirectory()).dir().exists()) << "the directories were made";
    EXPECT_FALSE(QFileInfo::exists(paths().accountDirectory()));
    EXPECT_EQ(keySlot(), std::nullopt);
}

TEST_F(AccountVaultTest, OpenWithoutKeyFailsAndTouchesNoFile)
{
    EXPECT_EQ(messageOf<StateError>([&] { wait(vaults_.open(paths())); }),
              QStringLiteral("Account database key is unavailable"));
    EXPECT_FALSE(QFileInfo::exists(paths().accountDirectory()));
}

TEST_F(AccountVaultTest, DestroyRemovesSecretsAndDirectory)
{
    wait(vaults_.create(paths()))->close();
    wait(secrets_->writeProviderAuthorization(kId, QStringLiteral("{}")));
    wait(vaults_.destroyStoppedAccount(paths()));
    EXPECT_EQ(keySlot(), std::nullopt);
    EXPECT_EQ(wait(secrets_->readProviderAuthorization(kId)), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(paths().accountDirectory()));

    // A vault whose directory was never made still loses its secrets.
    wait(secrets_->writeDatabaseKey(kId, QByteArray(32, 'x')));
    // The first call already removed the directory, so this one meets a missing directory and a
    // filled slot, and must not stop at the former.
    wait(vaults_.destroyStoppedAccount(paths()));
    EXPECT_EQ(keySlot(), std::nullopt);
}

} // namespace
