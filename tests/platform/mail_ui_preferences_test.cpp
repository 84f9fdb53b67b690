/*
 * Tests the mail UI preferences record and the classes that carry it. A device store spreads the
 * record over seven keys, one of them a JSON text that holds eight reading values; a memory store
 * keeps it for the run. The observed store wraps either, runs saves and updates one after another
 * and hands each saved record to a callback. In the fixture the callback passes it to the settings
 * scope, whose change method feeds the observed store again. Between device store and file sits a
 * stepped store that records calls and can make a chosen write fail.
 */
#include "platform/mail_ui_preferences.h"
#include "platform/mail_ui_settings_scope.h"

#include "core/errors.h"
#include "platform/key_value_store.h"
#include "support/app_config_dir.h"
#include "support/stepped_key_value_store.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

using testing::SteppedKeyValueStore;
using testing::wait;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Records have no equality; tests compare what they hold.
QVariantMap fieldsOf(const MailUiPreferences &p)
{
    // Keyed by field name so that a failed comparison shows which value is off and a test can
    // change one expected entry. A field left out here would go unchecked wherever tests compare
    // whole records.
    return {{"sidebarWidth", p.sidebarWidth},
            {"listWidth", p.listWidth},
            {"sidebarVisible", p.sidebarVisible},
            {"listVisible", p.listVisible},
            {"theme", p.theme},
            {"language", p.language},
            {"fontScale", p.fontScale},
            {"signatureTemplate", p.signatureTemplate},
            {"listDensity", p.listDensity},
            {"swipeAction", p.swipeAction},
            {"layoutMode", p.layoutMode},
            {"notificationsEnabled", p.notificationsEnabled},
            {"defaultSenderAccount", p.defaultSenderAccount},
            {"pinnedFolders", p.pinnedFolders}};
}

// A record that differs from the defaults in every field.
MailUiPreferences everythingChanged()
{
    // The values are valid and inside the limits, 240 within 192 to 260 and 400.5 within 300 to
    // 560, so a save and a load must return them unchanged. The line break in the signature and
    // the order of sent before inbox have to be kept as well.
    return MailUiPreferences::defaults().copyWith({.sidebarWidth = 240,
                                                   .listWidth = 400.5,
                                                   .sidebarVisible = false,
                                                   .listVisible = false,
                                                   .theme = QStringLiteral("dark"),
                                                   .language = QStringLiteral("ja"),
                                                   .fontScale = 1.25,
                                                   .signatureTemplate = QStringLiteral("祝好\n小川"),
                                                   .listDensity = QStringLiteral("compact"),
                                                   .swipeAction = QStringLiteral("star"),
                                                   .layoutMode = QStringLiteral("reading"),
                                                   .notificationsEnabled = false,
                                                   .defaultSenderAccount =
                                                       QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
                                                   .pinnedFolders = QStringList{QStringLiteral("sent"),
                                                                                QStringLiteral("inbox")}});
}

class DevicePreferencesTest : public testing::AppConfigDirTest {
protected:
    void SetUp() override
    {
        AppConfigDirTest::SetUp();
        file_ = FileKeyValueStore::open(dir_.filePath(QStringLiteral("preferences.json")));
        // The device store writes to stepped_, which passes on to file_. put and get use file_
        // directly, so they leave no trace in stepped_->calls and meet no planned failure.
        stepped_ = std::make_shared<SteppedKeyValueStore>(file_);
        device_ = std::make_shared<DeviceMailUiPreferenceStore>(stepped_);
    }

    void put(const QString &key, KeyValue value) { wait(file_->write(key, std::move(value))); }
    std::optional<KeyValue> get(const QString &key) { return wait(file_->read(key)); }

    std::shared_ptr<KeyValueStore> file_;
    std::shared_ptr<SteppedKeyValueStore> stepped_;
    std::shared_ptr<DeviceMailUiPreferenceStore> device_;
};

// Eight of the fourteen fields live under this one key as a JSON object; the other six have a
// plain key each.
const QString kReading = QStringLiteral("mail.ui.reading.v2");

TEST(MailUiPreferencesTest, CopyWithChangesOnlyTheGivenFields)
{
    const MailUiPreferences original = everythingChanged();
    const MailUiPreferences copy = original.copyWith({.language = QStringLiteral("en")});
    QVariantMap expected = fieldsOf(original);
    expected["language"] = QStringLiteral("en");
    EXPECT_EQ(fieldsOf(copy), expected);
    // No validation happens here; the store refuses on save.
    EXPECT_EQ(original.copyWith({.theme = QStringLiteral("purple")}).appearance(), MailAppearance::system);
    EXPECT_EQ(original.appearance(), MailAppearance::dark);
}

TEST_F(DevicePreferencesTest, AnEmptyStoreLoadsTheDefaults)
{
    const MailUiPreferences loaded = wait(device_->load());
    EXPECT_EQ(fieldsOf(loaded), fieldsOf(MailUiPreferences::defaults()));
    // The literals pin the defaults themselves: the comparison above would still hold if
    // defaults() changed.
    EXPECT_EQ(loaded.sidebarWidth, 216);
    EXPECT_EQ(loaded.listWidth, 342);
    EXPECT_EQ(loaded.theme, u"system");
    EXPECT_EQ(loaded.language, u"zh");
    EXPECT_EQ(loaded.fontScale, 1.0);
    EXPECT_EQ(loaded.listDensity, u"comfortable");
    EXPECT_EQ(loaded.swipeAction, u"none");
    EXPECT_EQ(loaded.layoutMode, u"adaptive");
    EXPECT_TRUE(loaded.notificationsEnabled && loaded.sidebarVisible && loaded.listVisible);
    EXPECT_TRUE(loaded.signatureTemplate.isEmpty() && loaded.defaultSenderAccount.isEmpty() &&
                loaded.pinnedFolders.isEmpty());
}

TEST_F(DevicePreferencesTest, PlainValuesAreClampedOrReplaced)
{
    // Finite widths are clamped: 100 becomes 192, 1000 becomes 260, 290 becomes 300 and 900
    // becomes 560. NaN and the infinities go to the default instead, so infinity gives 216 and not
    // 260. Unknown words give the default word, and EN counts as unknown because case matters.
    const struct {
        const char *key;
        KeyValue stored;
        const char *field;
        QVariant expected;
    } cases[] = {
        {"mail.ui.sidebar_width", 100.0, "sidebarWidth", 192.0},
        {"mail.ui.sidebar_width", 1000.0, "sidebarWidth", 260.0},
        {"mail.ui.sidebar_width", 230.5, "sidebarWidth", 230.5},
        {"mail.ui.sidebar_width", kNaN, "sidebarWidth", 216.0},
        {"mail.ui.sidebar_width", kInfinity, "sidebarWidth", 216.0},
        {"mail.ui.list_width", 290.0, "listWidth", 300.0},
        {"mail.ui.list_width", 900.0, "listWidth", 560.0},
        {"mail.ui.list_width", -kInfinity, "listWidth", 342.0},
        {"mail.ui.sidebar_visible", false, "sidebarVisible", false},
        {"mail.ui.list_visible", false, "listVisible", false},
        {"mail.ui.theme", QStringLiteral("dark"), "theme", QStringLiteral("dark")},
        {"mail.ui.theme", QStringLiteral("sepia"), "theme", QStringLiteral("system")},
        {"mail.ui.language", QStringLiteral("system"), "language", QStringLiteral("system")},
        {"mail.ui.language", QStringLiteral("fr"), "language", QStringLiteral("zh")},
        {"mail.ui.language", QStringLiteral("EN"), "language", QStringLiteral("zh")},
    };
    for (const auto &c : cases) {
        wait(file_->remove(QString::fromLatin1(c.key)));
        put(QString::fromLatin1(c.key), c.stored);
        const MailUiPreferences loaded = wait(device_->load());
        // Expecting defaults everywhere else shows that one bad value does not disturb its
        // neighbours.
        QVariantMap expected = fieldsOf(MailUiPreferences::defaults());
        expected[QString::fromLatin1(c.field)] = c.expected;
        EXPECT_EQ(fieldsOf(loaded), expected) << c.key << " " << c.expected.toString().toStdString();
        wait(file_->remove(QString::fromLatin1(c.key)));
    }
}

TEST_F(DevicePreferencesTest, AnyBadReadingValueResetsAllEightAndOnlyThem)
{
    // Several of the bad cases are this text with one part swapped, for example 1.2 replaced by
    // 2.0, so the seven untouched values are good and still have to be reset.
    const QString valid = QStringLiteral(
        R"({"font_scale":1.2,"signature_template":"Best","notifications_enabled":false,"list_density":"compact",)"
        R"("swipe_action":"archive","layout_mode":"reading","default_sender_account":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
        R"("pinned_folders":["drafts","archive"]})");
    const struct {
        const char *name;
        KeyValue stored;
        bool readsBack;
    } cases[] = {
        {"valid", valid, true},
        {"a valid synced key among them is ignored",
         QStringLiteral(R"({"theme":"light","font_scale":1.2,"signature_template":"Best","notifications_enabled":false,)"
                        R"("list_density":"compact","swipe_action":"archive","layout_mode":"reading",)"
                        R"("default_sender_account":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                        R"("pinned_folders":["drafts","archive"]})"),
         true},
        {"font scale 2.0", QString(valid).replace(QStringLiteral("1.2"), QStringLiteral("2.0")), false},
        {"a key outside the synced keys", QString(valid).replace(QStringLiteral("\"font_scale\""), QStringLiteral("\"font_size\"")), false},
        {"five pinned folders",
         QString(valid).replace(QStringLiteral("[\"drafts\",\"archive\"]"), QStringLiteral("[\"inbox\",\"drafts\",\"sent\",\"archive\",\"inbox\"]")),
         false},
        {"a repeated pinned folder", QString(valid).replace(QStringLiteral("[\"drafts\",\"archive\"]"), QStringLiteral("[\"sent\",\"sent\"]")), false},
        {"null", QString(valid).replace(QStringLiteral("\"Best\""), QStringLiteral("null")), false},
        {"not JSON", QStringLiteral("{font_scale:1.2"), false},
        {"not an object", QStringLiteral("[1]"), false},
        {"stored as a bool", true, false},
    };
    put(QStringLiteral("mail.ui.theme"), QStringLiteral("dark"));
    put(QStringLiteral("mail.ui.sidebar_width"), 200.0);
    for (const auto &c : cases) {
        put(kReading, c.stored);
        const MailUiPreferences loaded = wait(device_->load());
        // Holds also for the case with theme light inside the JSON text: the plain key decides.
        EXPECT_EQ(loaded.theme, u"dark") << c.name;
        EXPECT_EQ(loaded.sidebarWidth, 200) << c.name;
        MailUiPreferences expected = MailUiPreferences::defaults().copyWith(
            {.sidebarWidth = 200, .theme = QStringLiteral("dark")});
        if (c.readsBack) {
            // The upper-case account id is accepted and comes back as it was written, not lowered.
            expected = expected.copyWith({.fontScale = 1.2,
                                          .signatureTemplate = QStringLiteral("Best"),
                                          .listDensity = QStringLiteral("compact"),
                                          .swipeAction = QStringLiteral("archive"),
                                          .layoutMode = QStringLiteral("reading"),
                                          .notificationsEnabled = false,
                                          .defaultSenderAccount = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                                          .pinnedFolders = QStringList{QStringLiteral("drafts"),
                                                                       QStringLiteral("archive")}});
        }
        EXPECT_EQ(fieldsOf(loaded), fieldsOf(expected)) << c.name;
    }
}

TEST_F(DevicePreferencesTest, AFailedPlainReadFailsTheLoad)
{
    // A text under a bool key is a TypeError that ends the whole load. The reading key is more
    // lenient: a bool stored there resets its eight values, as the test above shows.
    put(QStringLiteral("mail.ui.list_visible"), QStringLiteral("yes"));
    EXPECT_THROW(wait(device_->load()), TypeError);
}

TEST_F(DevicePreferencesTest, SavesEveryKeyInOrderAndReadsThemBack)
{
    wait(device_->save(everythingChanged()));
    const QStringList writes = stepped_->calls;
    // The reading text goes first and the theme last. Tests below build on this order: the one
    // that fails part way, and the one that looks at where the first save ends and the second
    // begins.
    EXPECT_EQ(writes, QStringList({QStringLiteral("write mail.ui.reading.v2"), QStringLiteral("write mail.ui.language"),
                                   QStringLiteral("write mail.ui.sidebar_width"),
                                   QStringLiteral("write mail.ui.list_width"),
                                   QStringLiteral("write mail.ui.sidebar_visible"),
                                   QStringLiteral("write mail.ui.list_visible"), QStringLiteral("write mail.ui.theme")}));
    // Inside the raw string \n is a backslash and an n, the JSON escape for the line break in the
    // signature; the non-ASCII characters are stored unescaped.
    EXPECT_EQ(get(kReading), KeyValue(QStringLiteral(
                                 R"({"font_scale":1.25,"signature_template":"祝好\n小川","notifications_enabled":false,)"
                                 R"("list_density":"compact","swipe_action":"star","layout_mode":"reading",)"
                                 R"("default_sender_account":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
                                 R"("pinned_folders":["sent","inbox"]})")));
    EXPECT_EQ(get(QStringLiteral("mail.ui.sidebar_visible")), KeyValue(false));
    EXPECT_EQ(get(QStringLiteral("mail.ui.list_width")), KeyValue(400.5));
    EXPECT_EQ(get(QStringLiteral("mail.ui.theme")), KeyValue(QStringLiteral("dark")));
    EXPECT_EQ(fieldsOf(wait(device_->load())), fieldsOf(everythingChanged()));

    // A whole scale is kept as a number that reads back the same.
    wait(device_->save(MailUiPreferences::defaults()));
    EXPECT_EQ(wait(device_->load()).fontScale, 1.0);
}

TEST_F(DevicePreferencesTest, WidthsAreKeptOnSaveAndClampedOnLoad)
{
    wait(device_->save(MailUiPreferences::defaults().copyWith({.sidebarWidth = 1000, .listWidth = 10})));
    // Unlike a bad theme, a width out of range is not refused. 1000 is stored as given and cut to
    // 260 by the load, and the list width 10 becomes 300.
    EXPECT_EQ(get(QStringLiteral("mail.ui.sidebar_width")), KeyValue(1000.0));
    const MailUiPreferences loaded = wait(device_->load());
    EXPECT_EQ(loaded.sidebarWidth, 260);
    EXPECT_EQ(loaded.listWidth, 300);
}

TEST_F(DevicePreferencesTest, RefusedRecordsWriteNothing)
{
    const struct {
        const char *name;
        MailUiPreferencesChange change;
        const char *message;
    } cases[] = {
        {"theme", {.theme = QStringLiteral("blue")}, "Invalid UI theme"},
        {"language", {.language = QStringLiteral("fr")}, "Invalid UI language"},
        {"font scale 0.5", {.fontScale = 0.5}, "Zoviv Irir preference invalid"},
        {"font scale 2.0", {.fontScale = 2.0}, "Zoviv Irir preference invalid"},
        {"font scale NaN", {.fontScale = kNaN}, "Zoviv Irir preference invalid"},
        {"signature of 2001", {.signatureTemplate = QString(2001, u'字')}, "Zoviv Irir preference invalid"},
        {"density", {.listDensity = QStringLiteral("cosy")}, "Zoviv Irir preference invalid"},
        {"sender", {.defaultSenderAccount = QStringLiteral("not-a-uuid")}, "Zoviv Irir preference invalid"},
        {"pinned", {.pinnedFolders = QStringList{QStringLiteral("spam")}}, "Zoviv Irir preference invalid"},
    };
    for (const auto &c : cases) {
        try {
            wait(device_->save(MailUiPreferences::defaults().copyWith(c.change)));
            ADD_FAILURE() << c.name << " was saved";
        } catch (const CorvaneError &error) {
            EXPECT_EQ(error.message(), QString::fromLatin1(c.message)) << c.name;
            // Two error types are in use; a refusal has to be one of them, not just some error
            // with the right message.
            const bool argument = dynamic_cast<const ArgumentError *>(&error) != nullptr;
            const bool format = dynamic_cast<const FormatError *>(&error) != nullptr;
            EXPECT_TRUE(argument || format) << c.name;
        }
    }
    // Checks must be complete before the first write: the reading text is written first, so a bad
    // theme found later would already have changed the store.
    EXPECT_TRUE(stepped_->calls.isEmpty());

    // 2000 is the longest signature accepted, 2001 is refused above. The limit counts characters:
    // 2000 of these take 6000 bytes in UTF-8.
    wait(device_->save(MailUiPreferences::defaults().copyWith({.signatureTemplate = QString(2000, u'字')})));
    EXPECT_EQ(wait(device_->load()).signatureTemplate.size(), 2000);
}

TEST_F(DevicePreferencesTest, AWriteFailingPartWayKeepsTheKeysBeforeIt)
{
    // Sidebar width is third in the save order, so the reading text and the language are already
    // stored when it fails. Nothing is rolled back, and the theme, last in line, is not written.
    stepped_->failingWrites[QStringLiteral("mail.ui.sidebar_width")] = 1;
    EXPECT_THROW(wait(device_->save(everythingChanged())), KeyValueStoreError);
    EXPECT_TRUE(get(kReading).has_value());
    EXPECT_EQ(get(QStringLiteral("mail.ui.language")), KeyValue(QStringLiteral("ja")));
    EXPECT_FALSE(get(QStringLiteral("mail.ui.sidebar_width")).has_value());
    EXPECT_FALSE(get(QStringLiteral("mail.ui.theme")).has_value());
}

TEST(MemoryPreferencesTest, HoldsTheDefaultsThenTheLastSave)
{
    MemoryMailUiPreferenceStore memory;
    EXPECT_EQ(fieldsOf(wait(memory.load())), fieldsOf(MailUiPreferences::defaults()));
    wait(memory.save(everythingChanged()));
    EXPECT_EQ(fieldsOf(wait(memory.load())), fieldsOf(everythingChanged()));
}

class ObservedPreferencesTest : public DevicePreferencesTest {
protected:
    void SetUp() override
    {
        DevicePreferencesTest::SetUp();
        observed_ = std::make_shared<ObservedMailUiPreferenceStore>(
            device_, MailUiPreferences::defaults(), [this](const MailUiPreferences &saved) {
                told_.append(saved.theme + u'/' + saved.language);
                // The scope is made after the observed store, and not in every test, so the
                // callback looks for it at each call.
                if (scope_)
                    scope_->setPreferences(saved);
            });
    }

    // One theme/language entry per record the callback was given; failed saves add none.
    QStringList told_;
    std::shared_ptr<ObservedMailUiPreferenceStore> observed_;
    std::unique_ptr<MailUiSettingsScope> scope_;
};

TEST_F(ObservedPreferencesTest, SavesRunOneAtATimeInCallOrder)
{
    // Both saves are started before either is waited for, and the second is waited for first, so
    // the order can come only from the calls.
    auto first = observed_->save(MailUiPreferences::defaults().copyWith({.theme = QStringLiteral("light")}));
    auto second = observed_->save(MailUiPreferences::defaults().copyWith({.theme = QStringLiteral("dark")}));
    wait(std::move(second));
    wait(std::move(first));
    EXPECT_EQ(told_, QStringList({QStringLiteral("light/zh"), QStringLiteral("dark/zh")}));
    // Seven writes of the first save, then seven of the second: never interleaved.
    ASSERT_EQ(stepped_->calls.size(), 14);
    // A save makes seven writes, reading first and theme last: index 6 ends the first save and
    // index 7 begins the second.
    EXPECT_EQ(stepped_->calls[6], u"write mail.ui.theme");
    EXPECT_EQ(stepped_->calls[7], u"write mail.ui.reading.v2");
    EXPECT_EQ(get(QStringLiteral("mail.ui.theme")), KeyValue(QStringLiteral("dark")));
}

TEST_F(ObservedPreferencesTest, AFailedSaveFailsOnlyItsCaller)
{
    // Meant for the second save: the first is refused by the checks and writes nothing, and after
    // this one failure the third can write the language again.
    stepped_->failingWrites[QStringLiteral("mail.ui.language")] = 1;
    auto refused = observed_->save(MailUiPreferences::defaults().copyWith({.theme = QStringLiteral("blue")}));
    auto failing = observed_->save(MailUiPreferences::defaults().copyWith({.language = QStringLiteral("en")}));
    auto later = observed_->save(MailUiPreferences::defaults().copyWith({.theme = QStringLiteral("dark")}));
    EXPECT_THROW(wait(std::move(refused)), ArgumentError);
    EXPECT_THROW(wait(std::move(failing)), KeyValueStoreError);
    wait(std::move(later));
    EXPECT_EQ(told_, QStringList{QStringLiteral("dark/zh")});
    EXPECT_EQ(get(QStringLiteral("mail.ui.theme")), KeyValue(QStringLiteral("dark")));
}

TEST_F(ObservedPreferencesTest, TwoQuickChangesBothLast)
{
    scope_ = std::make_unique<MailUiSettingsScope>(observed_, MailUiPreferences::defaults());
    QSignalSpy changed(scope_.get(), &MailUiSettingsScope::preferencesChanged);
    // English, then pure black, before the first save has finished: the second change must not
    // be applied to the record the scope still shows.
    ASSERT_TRUE(scope_->change({{QStringLiteral("language"), QStringLiteral("en")}}));
    // change returns true as soon as the fields are accepted, before anything is stored, so
    // language still reads zh below. The theme has to be applied to the record left by the queued
    // change; applied to the shown one it would put zh back.
    ASSERT_TRUE(scope_->change({{QStringLiteral("theme"), QStringLiteral("dark")}}));
    EXPECT_EQ(scope_->language(), u"zh");
    // An update with no fields lines up behind the two changes, so waiting for it waits for them.
    // It saves and is reported as well, which accounts for the third signal and the second
    // dark/en.
    auto settled = observed_->update({});
    wait(std::move(settled));

    EXPECT_EQ(changed.size(), 3);
    EXPECT_EQ(scope_->language(), u"en");
    EXPECT_EQ(scope_->theme(), u"dark");
    const MailUiPreferences stored = wait(device_->load());
    EXPECT_EQ(stored.language, u"en");
    EXPECT_EQ(stored.theme, u"dark");
    EXPECT_EQ(told_, QStringList({QStringLiteral("system/en"), QStringLiteral("dark/en"), QStringLiteral("dark/en")}));
}

TEST_F(ObservedPreferencesTest, ARefusedChangeLeavesTheNextOneOnTheLastStoredRecord)
{
    scope_ = std::make_unique<MailUiSettingsScope>(observed_, MailUiPreferences::defaults());
    // 3 is a number, so change accepts it; the store refuses it later, when the queued save runs.
    ASSERT_TRUE(scope_->change({{QStringLiteral("fontScale"), 3}}));
    // The int 230 and the QVariantList are converted to the double and the string list of the
    // record.
    ASSERT_TRUE(scope_->change({{QStringLiteral("pinnedFolders"), QVariantList{QStringLiteral("sent")}},
                                {QStringLiteral("sidebarWidth"), 230}}));
    auto settled = observed_->update({});
    wait(std::move(settled));
    // The refused 3 must not stay in the base for the next change, or the next save would be
    // refused too.
    EXPECT_EQ(scope_->fontScale(), 1.0);
    EXPECT_EQ(scope_->pinnedFolders(), QStringList{QStringLiteral("sent")});
    EXPECT_EQ(scope_->sidebarWidth(), 230);
}

TEST_F(ObservedPreferencesTest, ChangesFromScreensAreChecked)
{
    scope_ = std::make_unique<MailUiSettingsScope>(observed_, MailUiPreferences::defaults());
    // change refuses an unknown field and a value of the wrong type without converting it: 1 is no
    // theme and the text true is no bool. In the last entry the language is good, but the bad
    // scale turns down both.
    const QVariantMap refused[] = {
        {{QStringLiteral("colour"), QStringLiteral("dark")}},
        {{QStringLiteral("theme"), 1}},
        {{QStringLiteral("sidebarVisible"), QStringLiteral("true")}},
        {{QStringLiteral("pinnedFolders"), QVariantList{1}}},
        {{QStringLiteral("language"), QStringLiteral("en")}, {QStringLiteral("fontScale"), QStringLiteral("big")}},
    };
    for (const QVariantMap &fields : refused)
        EXPECT_FALSE(scope_->change(fields));
    auto settled = observed_->update({});
    wait(std::move(settled));
    EXPECT_EQ(scope_->language(), u"zh");
    // The single entry comes from the empty update itself, so the refused changes queued nothing.
    EXPECT_EQ(told_, QStringList{QStringLiteral("system/zh")});
}

TEST_F(DevicePreferencesTest, AnUnavailableStoreLeavesTheMemoryStore)
{
    QFile broken(preferencesFile());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(broken).absolutePath()));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not json");
    broken.close();
    EXPECT_THROW(DeviceMailUiPreferenceStore::open(), KeyValueStoreError);
    // The app runs on with preferences kept for this run.
    auto memory = std::make_shared<MemoryMailUiPreferenceStore>();
    // No callback is given here, and an update must still succeed.
    ObservedMailUiPreferenceStore observed(memory, MailUiPreferences::defaults(), {});
    wait(observed.update({.theme = QStringLiteral("light")}));
    EXPECT_EQ(wait(observed.load()).theme, u"light");
}

// Run by SavedThemeIsReadBackByANewProcess in a process of its own.
TEST_F(DevicePreferencesTest, ChildReadsTheSavedTheme)
{
    // Unset in an ordinary run, where the test skips itself; the parent sets it.
    const QString expected = qEnvironmentVariable("CORVANE_CHILD_EXPECTED_THEME");
    if (expected.isEmpty())
        GTEST_SKIP() << "runs only as the child of SavedThemeIsReadBackByANewProcess";
    // The fixture has already run in this process, so the parent's directory is put back just
    // before the store looks for it.
    qputenv("XDG_CONFIG_HOME", qgetenv("CORVANE_CHILD_CONFIG_HOME"));
    EXPECT_EQ(wait(DeviceMailUiPreferenceStore::open()->load()).theme, expected);
}

TEST_F(DevicePreferencesTest, SavedThemeIsReadBackByANewProcess)
{
    wait(DeviceMailUiPreferenceStore::open()->save(MailUiPreferences::defaults().copyWith({.theme = QStringLiteral("dark")})));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_CHILD_EXPECTED_THEME"), QStringLiteral("dark"));
    // Goes under a name of its own, because the child runs the same fixture, which may give
    // XDG_CONFIG_HOME a new value before the test body starts.
    environment.insert(QStringLiteral("CORVANE_CHILD_CONFIG_HOME"), qEnvironmentVariable("XDG_CONFIG_HOME"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DevicePreferencesTest.ChildReadsTheSavedTheme")});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not enough: a skipped test, or a filter that matches nothing, also ends with
    // 0. The count line shows that the child test really ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
} // namespace corvane
