/*
 * Checks DeviceAccountSecretStore, which keeps a database key and a provider authorization for
 * each account in separate named slots. The fixture tests run it over WindowsMailCredentialStore,
 * which reaches a credential host through a messenger; the host counts its calls, so an unchanged
 * count proves that bad input was refused before it. The remaining tests put small
 * SecureCredentialStore classes underneath instead, to watch the order of deletions and how long
 * the secret text stays shared.
 */
#include "security/account_secret_store.h"
#include "security/credential_slots.h"
#include "security/windows_credential_store.h"
#include "support/error_message.h"
#include "support/gate.h"
#include "support/host_credentials.h"
#include "support/qt_printers.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using corvane::testing::messageOf;
using corvane::testing::wait;

namespace {

const QString kId = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

QByteArray keyOf(int size, char fill = 0x42)
{
    return QByteArray(size, fill);
}

class AccountSecretStoreTest : public ::testing::Test {
protected:
    // The keyring lives as long as the test program; every test starts from empty slots.
    void SetUp() override
    {
        // Slot names keep the case of the id, so the upper-case spelling used by one test has
        // slots of its own that need emptying.
        for (const QString &id : {kId, kId.toUpper()})
            wait(store_.deleteAccountSecrets(id));
        // Two ids with two slots each make four calls. Tests that expect no further call compare
        // against this same 4.
        ASSERT_EQ(host_.calls(), 4);
    }

    // Order matters: members are built from top to bottom and each takes the one before it, then
    // they are destroyed in reverse, so nothing outlives what it refers to.
    ChannelMessenger messenger_;
    corvane::testing::HostCredentials host_{messenger_};
    std::shared_ptr<WindowsMailCredentialStore> slots_ = std::make_shared<WindowsMailCredentialStore>(messenger_);
    DeviceAccountSecretStore store_{slots_};
};

TEST_F(AccountSecretStoreTest, DatabaseKeyRoundTripsAsBase64InTheIdsOwnSlot)
{
    const QString upper = kId.toUpper();
    // A byte outside ASCII, so that a key stored as plain text instead of Base64 would be likely
    // to come back altered.
    const QByteArray key = keyOf(32, '\x9c');
    wait(store_.writeDatabaseKey(upper, key));
    EXPECT_EQ(wait(store_.readDatabaseKey(upper)), key);
    // The slot name keeps the id exactly as given.
    const auto stored = wait(slots_->read(QStringLiteral("mail.account.") + upper + QStringLiteral(".database_key.v1")));
    ASSERT_TRUE(stored);
    // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes make 11 groups, so 44
    // with padding.
    EXPECT_EQ(stored->size(), 44);
    EXPECT_EQ(QByteArray::fromBase64(stored->toLatin1()), key);
}

TEST_F(AccountSecretStoreTest, DatabaseKeyIsCreateOnly)
{
    wait(store_.writeDatabaseKey(kId, keyOf(32, 'a')));
    EXPECT_EQ(messageOf<StateError>([&] { wait(store_.writeDatabaseKey(kId, keyOf(32, 'b'))); }),
              QStringLiteral("Account database key already exists"));
    // The refused write must leave the first key in place; the two fill letters tell the keys
    // apart.
    EXPECT_EQ(wait(store_.readDatabaseKey(kId)), keyOf(32, 'a'));
}

TEST_F(AccountSecretStoreTest, KeysOfAnotherLengthAreRefusedBeforeTheHost)
{
    // The empty key and both neighbours of the one accepted length, 32.
    for (int size : {0, 31, 33}) {
        try {
            wait(store_.writeDatabaseKey(kId, keyOf(size)));
            ADD_FAILURE() << size;
        } catch (const ArgumentError &error) {
            EXPECT_EQ(error.name(), QStringLiteral("key"));
            // The error carries the length and not the key, so the secret does not travel with it.
            EXPECT_EQ(error.invalidValue().toLongLong(), size);
        }
    }
    EXPECT_EQ(host_.calls(), 4);
}

TEST_F(AccountSecretStoreTest, StoredKeysThatAreNot32BytesFailToRead)
{
    // Written through slots_ directly, since the store itself would refuse a key of this length.
    // It is valid Base64 for 16 bytes, so the length check on reading has to catch it.
    wait(slots_->write(databaseKeySlot(kId), QString::fromLatin1(keyOf(16).toBase64())));
    EXPECT_EQ(messageOf<FormatError>([&] { wait(store_.readDatabaseKey(kId)); }), QStringLiteral("Invalid database key"));
    wait(slots_->write(databaseKeySlot(kId), QStringLiteral("not base64 at all!")));
    // The wording is left open here; what counts is that the read fails with a FormatError and
    // returns no key.
    EXPECT_NE(messageOf<FormatError>([&] { wait(store_.readDatabaseKey(kId)); }), QStringLiteral("<no error>"));
}

TEST_F(AccountSecretStoreTest, InvalidIdsAreRefusedBeforeTheHost)
{
    // The braces and the trailing line feed are near misses of a good id. A pattern that ends in
    // "$" would let the line feed through, as "$" also matches just before a final one.
    for (const QString &id : {QStringLiteral("{7c9e6679-7425-40de-944b-e07fc1f90ae7}"), kId + QLatin1Char('\n'),
                              QStringLiteral("inbox")}) {
        try {
            wait(store_.readDatabaseKey(id));
            ADD_FAILURE() << id.toStdString();
        } catch (const ArgumentError &error) {
            EXPECT_EQ(error.message(), QString());
            EXPECT_EQ(error.invalidValue().toString(), id);
        }
        EXPECT_EQ(messageOf<ArgumentError>([&] { wait(store_.writeProviderAuthorization(id, QStringLiteral("{}"))); }),
                  QStringLiteral("Invalid local account ID"));
        EXPECT_EQ(messageOf<ArgumentError>([&] { wait(store_.readProviderAuthorization(id)); }),
                  QStringLiteral("Invalid local account ID"));
        EXPECT_EQ(messageOf<ArgumentError>([&] { wait(store_.deleteAccountSecrets(id)); }), QString());
    }
    EXPECT_EQ(host_.calls(), 4);
}

TEST_F(AccountSecretStoreTest, AuthorizationLimitsComeInOrder)
{
    struct Case {
        QString json;
        const char *message;
    };
    // The message tells which check fired. 16,385 characters fail the first; 16,384 pass it and
    // fail the slot limit, as 2,561 do. With the checks swapped, the second case would get the
    // wrong message.
    const Case cases[] = {
        {QString(), "Invalid authorization"},
        {QString(16385, QLatin1Char('a')), "Invalid authorization"},
        {QString(16384, QLatin1Char('a')), "Credential exceeds Windows secure slot limit"},
        {QString(2561, QLatin1Char('a')), "Credential exceeds Windows secure slot limit"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(messageOf<ArgumentError>([&] { wait(store_.writeProviderAuthorization(kId, c.json)); }),
                  QString::fromUtf8(c.message));
    EXPECT_EQ(host_.calls(), 4);

    const QString json = QStringLiteral(R"({"email":"张三@example.cn"})");
    wait(store_.writeProviderAuthorization(kId, json));
    // Unlike the database key, an authorization may be overwritten; the added space tells the new
    // text from the old.
    wait(store_.writeProviderAuthorization(kId, json + QLatin1Char(' ')));
    EXPECT_EQ(wait(store_.readProviderAuthorization(kId)), json + QLatin1Char(' '));
    wait(store_.deleteProviderAuthorization(kId));
    EXPECT_EQ(wait(store_.readProviderAuthorization(kId)), std::nullopt);
}

TEST_F(AccountSecretStoreTest, DeletingAccountSecretsEmptiesBothSlots)
{
    wait(store_.deleteAccountSecrets(kId)); // nothing stored yet
    wait(store_.writeDatabaseKey(kId, keyOf(32)));
    wait(store_.writeProviderAuthorization(kId, QStringLiteral("{}")));
    wait(store_.deleteAccountSecrets(kId));
    EXPECT_EQ(wait(store_.readDatabaseKey(kId)), std::nullopt);
    EXPECT_EQ(wait(store_.readProviderAuthorization(kId)), std::nullopt);
}

// Records the slots it is asked to delete and refuses those it is told to.
class RecordingSlots final : public SecureCredentialStore {
public:
    QStringList removed;
    QString refuse;

    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<void> write(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString slot) override
    {
        // Noted before the refusal, so a failed attempt is in the list as well.
        removed << slot;
        if (slot == refuse)
            throw StateError(QStringLiteral("refused"));
        co_return;
    }
};

TEST(AccountSecretDeletionTest, KeyGoesFirstAndItsFailureStopsTheRest)
{
    auto recorder = std::make_shared<RecordingSlots>();
    DeviceAccountSecretStore store(recorder);
    wait(store.deleteAccountSecrets(kId));
    EXPECT_EQ(recorder->removed, (QStringList{databaseKeySlot(kId), providerAuthorizationSlot(kId)}));

    // The list still holds both slots from the first deletion; without this the last check could
    // not tell the two runs apart.
    recorder->removed.clear();
    recorder->refuse = databaseKeySlot(kId);
    EXPECT_EQ(messageOf<StateError>([&] { wait(store.deleteAccountSecrets(kId)); }), QStringLiteral("refused"));
    // The authorization slot is missing: the exception from the first removal leaves the deletion
    // before the second is tried.
    EXPECT_EQ(recorder->removed, QStringList{databaseKeySlot(kId)});
}

// Holds each write until the gate opens, as a store reached over the event loop does, and notes
// whether the caller then still shares the text it handed over.
class HeldWriteSlots final : public SecureCredentialStore {
public:
    corvane::testing::Gate gate;
    // Empty until a write passes the gate, so a write that never got there cannot be mistaken for
    // a result.
    std::optional<bool> callerSharedTheText;

    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<void> write(QString, QString value) override
    {
        co_await gate.wait();
        // QString shares its buffer between copies. Not detached means that someone besides this
        // parameter still holds the same buffer, so the caller has neither dropped its text nor
        // changed it.
        callerSharedTheText = !value.isDetached();
    }
    QCoro::Task<void> remove(QString) override { co_return; }
};

TEST(AccountSecretWipeTest, SecretTextIsWipedOnlyOnceTheWriteIsDone)
{
    // A caller that wiped its text while the write still held it would have had to make a copy
    // of its own first, and the text the write was given would never be wiped.
    using Write = std::function<QCoro::Task<void>(DeviceAccountSecretStore &)>;
    const std::pair<const char *, Write> writes[] = {
        {"database key", [](DeviceAccountSecretStore &store) { return store.writeDatabaseKey(kId, keyOf(32)); }},
        {"provider authorization",
         [](DeviceAccountSecretStore &store) {
             // arg() builds the text at run time. A bare literal would not do: Qt counts its
             // static data as shared at all times, so the check would pass whatever the store did.
             return store.writeProviderAuthorization(kId, QStringLiteral(R"({"password":"%1"})").arg(kId));
         }},
    };
    for (const auto &[name, write] : writes) {
        SCOPED_TRACE(name);
        auto held = std::make_shared<HeldWriteSlots>();
        DeviceAccountSecretStore store(held);
        auto writing = write(store);
        // Proves that the write is suspended at the gate; opening the gate earlier would leave no
        // wait during which the caller could wipe too soon.
        ASSERT_TRUE(held->gate.hasWaiters());
        held->gate.open();
        wait(std::move(writing));
        EXPECT_EQ(held->callerSharedTheText, true);
    }
}

} // namespace
