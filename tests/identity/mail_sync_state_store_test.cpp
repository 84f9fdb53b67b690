/*
 * Runs the device-backed and in-memory stores of mail sync states through write and read, one
 * state per user name. The device tests write through the store, then open the same preferences
 * file on their own to search or damage what is kept there. States are compared as dumped JSON
 * text.
 */
#include "identity/mail_sync_state_store.h"

#include "core/errors.h"
#include "support/qt_printers.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::testing::wait;

namespace {

class MailSyncStateStoreTest : public corvane::testing::TempDirTest {
protected:
    QString file() const { return path(QStringLiteral("config/preferences.json")); }
    std::shared_ptr<KeyValueStore> preferences() const { return FileKeyValueStore::open(file()); }
    DeviceMailSyncStateStore store{[this] { return preferences(); }};
};

Json state(const std::string &pendingValue = "dark")
{
    Json object = Json::parse(R"({"enabled": true, "pending": {}, "baseline": null, "last_sync": 1765000000000})");
    object["pending"]["preferences/theme"] = Json::parse(R"({"updated_at": 5})");
    object["pending"]["preferences/theme"]["value"] = pendingValue;
    return object;
}

} // namespace

TEST_F(MailSyncStateStoreTest, KeepsEachUserUnderADigestOfTheName)
{
    const QString user = QStringLiteral("Zhang.Wei");
    // The expected digest is the well-known SHA-256 test vector for "abc", so it does not depend
    // on the code under test. Changing the key format would orphan the states already stored under
    // it.
    EXPECT_EQ(DeviceMailSyncStateStore::keyOf(QStringLiteral("abc")),
              QStringLiteral("mail.light_sync.v2.ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_FALSE(wait(store.read(user)).has_value());

    wait(store.write(user, state()));
    EXPECT_EQ(wait(store.read(user))->dump(), state().dump());
    EXPECT_FALSE(wait(store.read(QStringLiteral("zhang.wei"))).has_value()) << "another user name, another state";

    // The user name never reaches the file.
    QFile saved(file());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_FALSE(saved.readAll().contains("Zhang.Wei"));
}

TEST_F(MailSyncStateStoreTest, RefusesOversizedStatesAndReadsDamagedOnesAsNothing)
{
    const QString user = QStringLiteral("li");
    wait(store.write(user, state()));
    // The value alone has 131072 characters, so the JSON around it takes the state past that
    // length.
    const std::string big(131072, 'x');
    try {
        wait(store.write(user, state(big)));
        ADD_FAILURE() << "an oversized state was written";
    } catch (const FormatError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Settings queue too large"));
    }
    EXPECT_EQ(wait(store.read(user))->dump(), state().dump()) << "the refused write left the old state";

    const QString key = DeviceMailSyncStateStore::keyOf(user);
    // This parses, but it is an array and not an object, so it reads as no state.
    wait(preferences()->writeString(key, QStringLiteral("[1, 2]")));
    EXPECT_FALSE(wait(store.read(user)).has_value());
    // With its two quotes this entry is 131074 characters long and also reads as no state.
    wait(preferences()->writeString(key, QString::fromStdString("\"" + big + "\"")));
    EXPECT_FALSE(wait(store.read(user)).has_value());
    // Text that does not parse is told apart from the two cases above: read throws FormatError.
    wait(preferences()->writeString(key, QStringLiteral("{not json")));
    EXPECT_THROW(wait(store.read(user)), FormatError);
}

TEST(MemoryMailSyncStateStore, KeepsStatesForTheRun)
{
    MemoryMailSyncStateStore store;
    EXPECT_FALSE(wait(store.read(QStringLiteral("a"))).has_value());
    wait(store.write(QStringLiteral("a"), state()));
    EXPECT_EQ(wait(store.read(QStringLiteral("a")))->dump(), state().dump());
}
