/*
 * Tests a key-value store kept in one JSON file, working on real files in a temporary directory.
 * Store calls return coroutine tasks; wait runs a task to its end and lets its exception out, so a
 * failing call can sit inside EXPECT_THROW. Tests of what lasts drop the last shared pointer
 * before opening the path again, because a path already open is served by a shared instance. Other
 * tests plant bytes in the file, block its folder, or read the raw JSON next to what the store
 * returns. The app store is reached by pointing XDG_CONFIG_HOME at the temporary directory during
 * a test.
 */
#include "platform/key_value_store.h"

#include "core/json.h"
#include "support/file_mode.h"
#include "support/qt_printers.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace corvane;
using corvane::testing::wait;

namespace {

// A file that cannot be opened gives a marker instead of empty bytes. Without it a deleted file
// would pass for the empty one that the parse test plants and expects to find unchanged.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void putFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The bytes may still be buffered here; the QFile destructor closes the file and flushes them
    // before the caller opens the store.
    file.write(bytes);
}

// Differs from == on doubles in two ways: NaN matches NaN, which == denies, and -0.0 does not
// match 0.0, which == would accept. Once the indexes agree, the std::get on b cannot throw.
bool sameValue(const KeyValue &a, const KeyValue &b)
{
    if (a.index() != b.index())
        return false;
    if (const double *x = std::get_if<double>(&a)) {
        const double y = std::get<double>(b);
        if (std::isnan(*x))
            return std::isnan(y);
        return *x == y && std::signbit(*x) == std::signbit(y);
    }
    return a == b;
}

class KeyValueStoreTest : public corvane::testing::TempDirTest {
protected:
    QString file() const { return path(QStringLiteral("config/preferences.json")); }
};

// The app's store lives under the configuration directory, here a temporary one.
class AppKeyValueStoreTest : public corvane::testing::TempDirTest {
protected:
    // Has to run before the app store is opened, since Qt looks the variable up when asked for the
    // configuration directory. The xdg directory is only named here; one test puts a plain file in
    // its place.
    void SetUp() override
    {
        saved_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", path(QStringLiteral("xdg")).toUtf8());
    }
    // qgetenv gives a null array for a variable that was not set and an empty, non-null one for a
    // variable set to nothing, so isNull restores both states as they were.
    void TearDown() override
    {
        if (saved_.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", saved_);
    }

private:
    QByteArray saved_;
};

} // namespace

TEST_F(KeyValueStoreTest, EveryTypeReadsBackExactlyInANewInstance)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Chosen for what JSON storage can lose. JSON has no literal for NaN or infinity, 0.1 needs
    // enough digits to come back exactly, and the texts 216, true and {"double": "NaN"} must not
    // turn into a number, a bool or a special double.
    const std::vector<std::pair<QString, KeyValue>> values{
        {QStringLiteral("mail.ui.sidebar_visible"), KeyValue(false)},
        {QStringLiteral("on"), KeyValue(true)},
        {QStringLiteral("mail.ui.sidebar_width"), KeyValue(216.0)},
        {QStringLiteral("tenth"), KeyValue(0.1)},
        {QStringLiteral("negative zero"), KeyValue(-0.0)},
        {QStringLiteral("huge"), KeyValue(1e300)},
        {QStringLiteral("tiny"), KeyValue(std::numeric_limits<double>::denorm_min())},
        {QStringLiteral("nan"), KeyValue(std::numeric_limits<double>::quiet_NaN())},
        {QStringLiteral("infinity"), KeyValue(inf)},
        {QStringLiteral("minus infinity"), KeyValue(-inf)},
        {QStringLiteral("mail.ui.theme"), KeyValue(QStringLiteral("dark"))},
        {QStringLiteral("empty"), KeyValue(QString())},
        {QStringLiteral("number as text"), KeyValue(QStringLiteral("216"))},
        {QStringLiteral("bool as text"), KeyValue(QStringLiteral("true"))},
        {QStringLiteral("json as text"), KeyValue(QStringLiteral(R"({"double": "NaN"})"))},
        {QStringLiteral("签名"), KeyValue(QStringLiteral("张三\n\t\"引号\" 😀"))},
    };
    {
        // The enclosing block lets go of the store before the path is opened again. Were it still
        // held, the second open would return this same instance and the file would not be tested.
        const std::shared_ptr<KeyValueStore> store = FileKeyValueStore::open(file());
        for (const auto &[key, value] : values)
            wait(store->write(key, value));
        // Every holder in the process shares the one instance.
        EXPECT_EQ(FileKeyValueStore::open(file()).get(), store.get());
    }
    const std::shared_ptr<KeyValueStore> reopened = FileKeyValueStore::open(file());
    for (const auto &[key, value] : values) {
        const std::optional<KeyValue> back = wait(reopened->read(key));
        ASSERT_TRUE(back.has_value()) << key.toStdString();
        EXPECT_TRUE(sameValue(*back, value)) << key.toStdString();
    }
    EXPECT_EQ(wait(reopened->read(QStringLiteral("absent"))), std::nullopt);

    // Numbers stay numbers in the file, and text stays text.
    const Json onDisk = Json::parse(contentOf(file()).toStdString());
    // 216.0 has to be written with its fraction: the parser takes 216 for an integer, and
    // is_number_float would be false.
    EXPECT_TRUE(onDisk.at("mail.ui.sidebar_width").is_number_float());
    EXPECT_TRUE(onDisk.at("number as text").is_string());
    EXPECT_TRUE(onDisk.at("mail.ui.sidebar_visible").is_boolean());
}

TEST_F(KeyValueStoreTest, TheFileAndItsFolderAreTheOwnersAlone)
{
    using corvane::testing::fileMode;
    // With this mask a plainly created file gets 0666 & ~022 = 0644 and a folder 0777 & ~022 =
    // 0755, so 0600 and 0700 show that the store sets the modes itself.
    const corvane::testing::ScopedUmask umask(022);
    const QString folder = QFileInfo(file()).absolutePath();
    const QString theme = QStringLiteral("mail.ui.theme");
    {
        const std::shared_ptr<KeyValueStore> store = FileKeyValueStore::open(file());
        EXPECT_EQ(fileMode(folder), 0700);
        EXPECT_EQ(fileMode(file()), 0600);
        wait(store->write(theme, KeyValue(QStringLiteral("dark"))));
        EXPECT_EQ(fileMode(file()), 0600);
    }
    // Left readable to others by an older version: narrowed when the store opens, and kept so
    // by the file that replaces it on the next change.
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const std::shared_ptr<KeyValueStore> store = FileKeyValueStore::open(file());
    EXPECT_EQ(fileMode(folder), 0700);
    EXPECT_EQ(fileMode(file()), 0600);
    // Widened again with the store open, so the 0600 below must come from the write and not from
    // the narrowing at open.
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0644), 0);
    // Must differ from the stored dark: writing the same value again leaves the file alone, and
    // its mode with it.
    wait(store->write(theme, KeyValue(QStringLiteral("light"))));
    EXPECT_EQ(fileMode(file()), 0600);
}

TEST_F(KeyValueStoreTest, TypedReadsAndWrites)
{
    const std::shared_ptr<KeyValueStore> store = FileKeyValueStore::open(file());
    wait(store->writeString(QStringLiteral("text"), QStringLiteral("system")));
    wait(store->writeBool(QStringLiteral("flag"), true));
    wait(store->writeDouble(QStringLiteral("width"), 342));

    EXPECT_EQ(wait(store->readString(QStringLiteral("text"))), QStringLiteral("system"));
    EXPECT_EQ(wait(store->readBool(QStringLiteral("flag"))), true);
    EXPECT_EQ(wait(store->readDouble(QStringLiteral("width"))), 342.0);
    EXPECT_EQ(wait(store->readString(QStringLiteral("absent"))), std::nullopt);
    EXPECT_EQ(wait(store->readBool(QStringLiteral("absent"))), std::nullopt);
    EXPECT_EQ(wait(store->readDouble(QStringLiteral("absent"))), std::nullopt);

    // A value is read only as the type it was written with.
    EXPECT_THROW(wait(store->readDouble(QStringLiteral("text"))), TypeError);
    EXPECT_THROW(wait(store->readString(QStringLiteral("flag"))), TypeError);
    EXPECT_THROW(wait(store->readBool(QStringLiteral("width"))), TypeError);
}

TEST_F(KeyValueStoreTest, HandWrittenWholeNumbersReadAsDoubles)
{
    // 216 without a fraction parses as a JSON integer, a form the store does not write for its own
    // doubles, yet it must be readable as 216.0.
    putFile(file(), R"({"width": 216, "theme": "dark", "flag": false})");
    const std::shared_ptr<KeyValueStore> store = FileKeyValueStore::open(file());
    EXPECT_EQ(wait(store->readDouble(QStringLiteral("width"))), 216.0);
    EXPECT_EQ(wait(store->readString(QStringLiteral("theme"))), QStringLiteral("dark"));
    EXPECT_EQ(wait(store->readBool(QStringLiteral("flag"))), false);
}

TEST_F(KeyValueStoreTest, RemoveDropsTheKeyAndKeepsTheOthers)
{
    {
        const std::shared_ptr<KeyValueStore> store = FileKeyValueStore::open(file());
        wait(store->writeString(QStringLiteral("a"), QStringLiteral("1")));
        wait(store->writeString(QStringLiteral("b"), QStringLiteral("2")));
        wait(store->remove(QStringLiteral("a")));
        // Removing a key that is not there must succeed; an exception would leave wait and fail
        // the test.
        wait(store->remove(QStringLiteral("never written")));
    }
    const std::shared_ptr<KeyValueStore> reopened = FileKeyValueStore::open(file());
    EXPECT_EQ(wait(reopened->read(QStringLiteral("a"))), std::nullopt);
    EXPECT_EQ(wait(reopened->readString(QStringLiteral("b"))), QStringLiteral("2"));
}

// A QCoro task starts running when it is called, so every write is started before the first is
// waited for, and the call order alone decides what the file ends up with: 39 for counter, the
// text 39 for last.
TEST_F(KeyValueStoreTest, WritesStartedTogetherLandInCallOrder)
{
    const std::shared_ptr<KeyValueStore> first = FileKeyValueStore::open(file());
    const std::shared_ptr<KeyValueStore> second = FileKeyValueStore::open(file());
    std::vector<QCoro::Task<void>> writes;
    for (int i = 0; i < 40; ++i) {
        KeyValueStore &holder = i % 2 ? *first : *second;
        writes.push_back(holder.writeDouble(QStringLiteral("counter"), i));
        writes.push_back(holder.writeString(QStringLiteral("last"), QString::number(i)));
    }
    // gone is written and then removed, back is removed and then written; swapping either pair
    // would reverse what the file holds.
    writes.push_back(first->writeString(QStringLiteral("gone"), QStringLiteral("x")));
    writes.push_back(second->remove(QStringLiteral("gone")));
    writes.push_back(second->remove(QStringLiteral("back")));
    writes.push_back(first->writeBool(QStringLiteral("back"), true));
    for (QCoro::Task<void> &write : writes)
        wait(std::move(write));

    const Json onDisk = Json::parse(contentOf(file()).toStdString());
    EXPECT_EQ(onDisk.at("counter"), 39.0);
    EXPECT_EQ(onDisk.at("last"), "39");
    EXPECT_FALSE(onDisk.contains("gone"));
    EXPECT_EQ(onDisk.at("back"), true);
    // Each write replaced the file whole; no partial or temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(file()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("preferences.json")});
}

TEST_F(KeyValueStoreTest, AFileThatDoesNotParseIsLeftAsItIsAndTheStoreIsUnavailable)
{
    // The failures differ in kind: no JSON at all, JSON cut short, a top level that is not an
    // object, values that are neither bool, number nor text, an object with an unknown word under
    // double, and bytes that are not UTF-8.
    const QByteArray cases[] = {
        "",
        "not json",
        "{\"mail.ui.theme\": \"dark\"",
        "[\"mail.ui.theme\"]",
        "\"dark\"",
        "{\"mail.ui.theme\": null}",
        "{\"mail.ui.reading.v2\": {\"font_scale\": 1}}",
        "{\"width\": {\"double\": \"Nope\"}}",
        "{\"pinned\": [\"inbox\"]}",
        "{\"theme\": \"\xff\xfe\"}",
    };
    for (const QByteArray &content : cases) {
        putFile(file(), content);
        EXPECT_THROW(FileKeyValueStore::open(file()), KeyValueStoreError) << content.toStdString();
        EXPECT_EQ(contentOf(file()), content);
        // Hidden files are listed too, so a temporary or backup file left by the failed open would
        // show.
        EXPECT_EQ(QDir(QFileInfo(file()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("preferences.json")});
    }
}

TEST_F(KeyValueStoreTest, UnavailableWhenTheFileCannotBeReadOrCreated)
{
    putFile(path(QStringLiteral("plain-file")), "x");
    // A directory where the file should be, and a regular file where a directory should be.
    QDir().mkpath(path(QStringLiteral("config/preferences.json")));
    EXPECT_THROW(FileKeyValueStore::open(path(QStringLiteral("config/preferences.json"))), KeyValueStoreError);
    EXPECT_THROW(FileKeyValueStore::open(path(QStringLiteral("plain-file/preferences.json"))), KeyValueStoreError);
    EXPECT_THROW(FileKeyValueStore::open(path(QStringLiteral("plain-file/deeper/preferences.json"))),
                 KeyValueStoreError);
}

TEST_F(KeyValueStoreTest, AFailedWriteChangesNothing)
{
    const std::shared_ptr<KeyValueStore> store = FileKeyValueStore::open(file());
    wait(store->writeString(QStringLiteral("theme"), QStringLiteral("dark")));
    const QByteArray before = contentOf(file());

    // The directory goes away and a plain file takes its name, so nothing can be written there.
    const QString directory = QFileInfo(file()).absolutePath();
    // Renaming blocks the write even when the tests run as root, whom file modes would not stop.
    ASSERT_TRUE(QDir().rename(directory, directory + QStringLiteral(".moved")));
    putFile(directory, "blocker");

    EXPECT_THROW(wait(store->writeString(QStringLiteral("theme"), QStringLiteral("light"))), KeyValueStoreError);
    EXPECT_THROW(wait(store->remove(QStringLiteral("theme"))), KeyValueStoreError);
    // The values held by the open store must not run ahead of the file: neither light nor the
    // removal may show.
    EXPECT_EQ(wait(store->readString(QStringLiteral("theme"))), QStringLiteral("dark"));
    EXPECT_EQ(contentOf(directory + QStringLiteral(".moved/preferences.json")), before);
}

// The settings sync writes its state after every repository notification; a value that is
// already stored must not rewrite the whole file each time.
TEST_F(KeyValueStoreTest, WritingTheStoredValueAgainLeavesTheFileAlone)
{
    // NaN is unequal to itself, so a store that compared with == would rewrite it every time.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<QString, KeyValue>> stored{
        {QStringLiteral("flag"), KeyValue(true)},        {QStringLiteral("width"), KeyValue(216.0)},
        {QStringLiteral("zero"), KeyValue(0.0)},         {QStringLiteral("nan"), KeyValue(nan)},
        {QStringLiteral("theme"), KeyValue(QStringLiteral("dark"))},
    };
    const std::shared_ptr<KeyValueStore> store = FileKeyValueStore::open(file());
    for (const auto &[key, value] : stored)
        wait(store->write(key, value));

    // Nothing can be written any more: only a write that is skipped still succeeds.
    const QString directory = QFileInfo(file()).absolutePath();
    ASSERT_TRUE(QDir().rename(directory, directory + QStringLiteral(".moved")));
    putFile(directory, "blocker");
    for (const auto &[key, value] : stored)
        EXPECT_NO_THROW(wait(store->write(key, value))) << key.toStdString();

    // A value that reads back differently is written, and here fails.
    const std::vector<std::pair<QString, KeyValue>> changed{
        {QStringLiteral("flag"), KeyValue(false)},
        {QStringLiteral("width"), KeyValue(216.5)},
        {QStringLiteral("zero"), KeyValue(-0.0)},
        {QStringLiteral("width"), KeyValue(QStringLiteral("216"))},
        {QStringLiteral("theme"), KeyValue(QStringLiteral("Dark"))},
        {QStringLiteral("new"), KeyValue(true)},
    };
    // width is tried as 216.5 and then as the text 216, both against the stored 216.0, since a
    // failed write keeps nothing. -0.0 counts as a change although it equals 0.0.
    for (const auto &[key, value] : changed)
        EXPECT_THROW(wait(store->write(key, value)), KeyValueStoreError) << key.toStdString();
}

TEST_F(AppKeyValueStoreTest, LivesUnderTheConfigurationDirectory)
{
    {
        const std::shared_ptr<KeyValueStore> store = FileKeyValueStore::openAppStore();
        wait(store->writeDouble(QStringLiteral("mail.ui.list_width"), 400.5));
    }
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                             QStringLiteral("/preferences.json");
    // Without this check the test would also pass on the real configuration directory if the
    // redirect had no effect.
    ASSERT_TRUE(expected.startsWith(path(QStringLiteral("xdg/"))));
    EXPECT_EQ(Json::parse(contentOf(expected).toStdString()).at("mail.ui.list_width"), 400.5);
    EXPECT_EQ(wait(FileKeyValueStore::openAppStore()->readDouble(QStringLiteral("mail.ui.list_width"))), 400.5);
}

TEST_F(AppKeyValueStoreTest, UnavailableWhenTheConfigurationDirectoryCannotBeMade)
{
    putFile(path(QStringLiteral("xdg")), "not a directory");
    EXPECT_THROW(FileKeyValueStore::openAppStore(), KeyValueStoreError);
}
