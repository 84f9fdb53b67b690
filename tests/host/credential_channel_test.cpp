// GLib names a member "signals", which Qt defines as a keyword: GLib comes first. The session's
// D-Bus path and secret encoding, used to unlock the keyring below, are libsecret's unstable API.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "channel_call.h"
#include "channels/credential_channel.h"
#include "platform/platform.h"

#include <QVariantMap>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// The slot that the fixture's calls name, and the target attribute under which its item is found
// in the keyring: the slot name behind a fixed prefix. Both have to change together.
const QString kSlot = QStringLiteral("mail.corvane.identity_session.v1");
const std::string kTarget = "net.corvane.mail.local/mail.corvane.identity_session.v1";

// Stores an item the way another program might: any collection, any bytes.
void storeForeignItem(const char *collection, const std::string &secret)
{
    // The schema name makes the item foreign, while the target attribute still matches that of the
    // vault's own item. The entry with the null name ends the attribute list.
    static const SecretSchema schema = {
        "org.example.Other", SECRET_SCHEMA_NONE,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    GError *error = nullptr;
    // The length is passed explicitly, so bytes that are not text go in unchanged.
    SecretValue *value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream");
    // The table has no destroy functions: it borrows the literal and kTarget's characters, and
    // both outlive it.
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char *>("target"), const_cast<char *>(kTarget.c_str()));
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    // A failed ASSERT_ leaves only this helper; the calling test goes on to its next line.
    ASSERT_NE(service, nullptr);
    const gboolean stored =
        secret_service_store_sync(service, &schema, attributes, collection, "other", value, nullptr, &error);
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    g_object_unref(service);
    ASSERT_TRUE(stored) << (error ? error->message : "");
}

// How many items of any schema, in any collection, the target has.
int itemsOfTarget()
{
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    g_clear_error(&error);
    // -1 stands for a failed lookup, which a check for a number of items can then never take for
    // zero.
    if (!service)
        return -1;
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char *>("target"), const_cast<char *>(kTarget.c_str()));
    // A null schema matches by attributes alone, and SECRET_SEARCH_ALL asks for every match where
    // the default gives one.
    GList *items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    const int count = error ? -1 : static_cast<int>(g_list_length(items));
    g_clear_error(&error);
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return count;
}

// Locks the default collection while it lives. It is unlocked again the way a login does, with
// the password that tests/support/desktop-session gives its keyring: a prompt would have no one
// to answer it.
class LockedKeyring {
public:
    // A constructor cannot use ASSERT_, so a step that fails leaves locked_ false and the test has
    // to check locked() before it relies on the lock.
    LockedKeyring()
    {
        GError *error = nullptr;
        // The session opened here is also needed by the destructor, which encodes the password
        // with it.
        service_ = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        g_clear_error(&error);
        if (service_)
            collection_ = secret_collection_for_alias_sync(service_, SECRET_COLLECTION_DEFAULT,
                                                           SECRET_COLLECTION_NONE, nullptr, &error);
        g_clear_error(&error);
        if (!collection_)
            return;
        GList *objects = g_list_append(nullptr, collection_);
        // The call returns how many objects it locked; the collection is asked as well, and both
        // must agree before the keyring counts as locked.
        locked_ = secret_service_lock_sync(service_, objects, nullptr, nullptr, &error) &&
                  secret_collection_get_locked(collection_);
        g_list_free(objects);
        g_clear_error(&error);
    }

    // Unlocks whenever the collection was found, whether or not the lock succeeded, so that later
    // tests do not meet a locked keyring. The service goes last because the call needs its
    // connection.
    ~LockedKeyring()
    {
        if (collection_) {
            SecretValue *password = secret_value_new("corvane", -1, "text/plain");
            GVariant *secret = secret_service_encode_dbus_secret(service_, password);
            secret_value_unref(password);
            GError *error = nullptr;
            // The @ in the format takes the encoded secret as one finished variant and with it the
            // floating reference, which is why secret is not released here.
            GVariant *reply = g_dbus_connection_call_sync(
                g_dbus_proxy_get_connection(G_DBUS_PROXY(service_)), "org.freedesktop.secrets",
                "/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                "UnlockWithMasterPassword",
                g_variant_new("(o@(oayays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection_)), secret),
                nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
            // GoogleTest evaluates the streamed text only when the check fails, so error is set
            // whenever its message is read.
            EXPECT_EQ(error, nullptr) << "the keyring stays locked: " << error->message;
            g_clear_error(&error);
            if (reply)
                g_variant_unref(reply);
            g_object_unref(collection_);
        }
        if (service_)
            g_object_unref(service_);
    }

    // A copy would unlock and release the same objects twice.
    LockedKeyring(const LockedKeyring &) = delete;
    LockedKeyring &operator=(const LockedKeyring &) = delete;

    bool locked() const { return locked_; }

private:
    SecretService *service_ = nullptr;
    SecretCollection *collection_ = nullptr;
    bool locked_ = false;
};

// Runs the credential handler on a real vault without the rest of the host, so that tests can put
// items behind the vault's back and see what the channel makes of them.
class ForeignCredentialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        messenger_.setHandler(kLocalCredentialsChannel, [this](const QString &method, const QVariant &arguments) {
            return host::handleCredentialCall(*vault_, method, arguments);
        });
        // The keyring outlives each test, so whatever an earlier one left under the target is
        // removed first; the item counts below rely on that.
        ASSERT_TRUE(matches(callChannel(messenger_, kLocalCredentialsChannel, QStringLiteral("delete"),
                                        QVariantMap{{QStringLiteral("key"), kSlot}}),
                            ok()));
    }

    MethodReply write(const QString &value)
    {
        return callChannel(messenger_, kLocalCredentialsChannel, QStringLiteral("write"),
                           QVariantMap{{QStringLiteral("key"), kSlot}, {QStringLiteral("value"), value}});
    }

    MethodReply read()
    {
        return callChannel(messenger_, kLocalCredentialsChannel, QStringLiteral("read"),
                           QVariantMap{{QStringLiteral("key"), kSlot}});
    }

    ChannelMessenger messenger_;
    std::unique_ptr<host::CredentialVault> vault_ = host::makeCredentialVault();
};

TEST_F(ForeignCredentialTest, SessionOnlyItemReadsAsInvalid)
{
    // The text is valid and the target matches, so the collection alone is the reason for
    // refusing: a session collection does not outlast the session.
    storeForeignItem(SECRET_COLLECTION_SESSION, "session secret");
    EXPECT_TRUE(matches(read(), fails("secure_store_invalid", "Invalid Mail secure slot"))) << describe(read());
    // Writing puts a persistent item in its place.
    ASSERT_TRUE(matches(write(QStringLiteral("kept")), ok()));
    EXPECT_TRUE(matches(read(), ok(QStringLiteral("kept")))) << describe(read());
}

TEST_F(ForeignCredentialTest, WritingLeavesOnlyTheItemWritten)
{
    // Items of another schema match the target too, and the store would not replace them.
    storeForeignItem(SECRET_COLLECTION_DEFAULT, "foreign on the device");
    storeForeignItem(SECRET_COLLECTION_SESSION, "foreign for the session");
    // Makes sure that both foreign items are there; otherwise the count of one after the write
    // would prove little.
    ASSERT_EQ(itemsOfTarget(), 2);
    ASSERT_TRUE(matches(write(QStringLiteral("mine")), ok()));
    // One and not three: the write has to remove both foreign items besides storing its own.
    EXPECT_EQ(itemsOfTarget(), 1);
    EXPECT_TRUE(matches(read(), ok(QStringLiteral("mine")))) << describe(read());

    ASSERT_TRUE(matches(write(QStringLiteral("mine again")), ok()));
    // Writing over the vault's own item must replace it, not add a second one.
    EXPECT_EQ(itemsOfTarget(), 1);
    EXPECT_TRUE(matches(read(), ok(QStringLiteral("mine again")))) << describe(read());
}

TEST_F(ForeignCredentialTest, UnusableSecretsReadAsInvalid)
{
    // The first three fail as UTF-8. The last is plain ASCII but 2561 bytes long, one more than
    // the largest credential the channel accepts.
    const std::string cases[] = {
        std::string("\xC0\xAF"),         // overlong slash
        std::string("\xED\xA0\x80"),     // encoded surrogate
        std::string("ok\xFF"),           // stray byte
        std::string(2561, 'a'),          // over the limit
    };
    for (const auto &secret : cases) {
        // Same schema, attributes and collection each time, so every round replaces the item of
        // the round before.
        storeForeignItem(SECRET_COLLECTION_DEFAULT, secret);
        EXPECT_TRUE(matches(read(), fails("secure_store_invalid", "Invalid Mail secure slot"))) << describe(read());
    }
    // The counterpart: a foreign item with valid text in the default collection is read, so a
    // foreign schema alone is no reason to refuse.
    storeForeignItem(SECRET_COLLECTION_DEFAULT, "\xE6\xA0\x8E");
    EXPECT_TRUE(matches(read(), ok(QStringLiteral("栎")))) << describe(read());
}

TEST_F(ForeignCredentialTest, LockedKeyringIsUnavailableAndKeepsItsItem)
{
    ASSERT_TRUE(matches(write(QStringLiteral("kept")), ok()));
    {
        // The inner scope matters: its end unlocks the keyring, and only then can the last read
        // show that neither the refused write nor the refused delete touched the item.
        const LockedKeyring locked;
        ASSERT_TRUE(locked.locked());
        const auto unavailable = fails("secure_store_unavailable", "Credential Manager unavailable");
        EXPECT_TRUE(matches(read(), unavailable)) << describe(read());
        EXPECT_TRUE(matches(write(QStringLiteral("changed")), unavailable));
        EXPECT_TRUE(matches(callChannel(messenger_, kLocalCredentialsChannel, QStringLiteral("delete"),
                                        QVariantMap{{QStringLiteral("key"), kSlot}}),
                            unavailable));
    }
    EXPECT_TRUE(matches(read(), ok(QStringLiteral("kept")))) << describe(read());
}

TEST(StrictUtf8Test, AcceptsOnlyWellFormedText)
{
    // Empty text is well formed here, though the channel refuses to write it. The refused cases
    // cover a value beyond Unicode's range, overlong forms, a surrogate, a sequence cut short, a
    // lone continuation byte and a five-byte form.
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xE6\xA0\x8E\xE5\xB7\x9D", true},
        {"\xF0\x9F\x93\xAE", true},
        {"\xF4\x90\x80\x80", false},
        {"\xC0\x80", false},
        {"\xE0\x80\xAF", false},
        {"\xED\xBF\xBF", false},
        {"\xE6\xA0", false},
        {"\x80", false},
        {"\xF8\x88\x80\x80\x80", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(host::isStrictUtf8(c.bytes), c.valid);
}

// An invalid argument turns into an empty string and is not left out, so the ones behind it keep
// their places: four entries in argv give three strings, the second of them empty.
TEST(HostArgumentsTest, DropsTheProgramAndEmptiesInvalidText)
{
    char program[] = "corvane_mail";
    char chinese[] = "\xE9\x82\xAE\xE4\xBB\xB6";
    char broken[] = "a\xFF";
    char plain[] = "--x";
    char *argv[] = {program, chinese, broken, plain};
    EXPECT_EQ(host::hostArguments(4, argv), (QStringList{QStringLiteral("邮件"), QString(), QStringLiteral("--x")}));
}

} // namespace
