/*
 * Checks how local mail settings become a document that can be synchronised, and how differences
 * between such documents are queued. Preferences and accounts go through mailSettingsSnapshot,
 * which validates, masks and drops entries. MailPendingSettings then compares two of these
 * documents and keeps the differences as a map from a path, such as "preferences/theme", to a
 * value and its updated_at time. Later tests follow that queue through storage, acknowledgement,
 * seeding and laying it over the service's copy. The helpers derive ids from small numbers, so
 * expected paths can be written without literal ids.
 */
#include "identity/mail_settings_snapshot.h"

#include "core/errors.h"
#include "providers/mail_provider_registry.h"
#include "support/error_message.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvane;
using corvane::testing::messageOf;

namespace {

// A mapping id made from a number, so that tests can make many distinct ones.
QString numberedId(int n)
{
    // Both groups are zero-padded lowercase hex, so 10 gives
    // "0000000a-0000-4000-8000-00000000000a". Ids below 10 contain digits alone, which matters to
    // the letter-case test: it needs an id that changes when upper-cased.
    return QStringLiteral("%1-0000-4000-8000-%2").arg(n, 8, 16, QLatin1Char('0')).arg(n, 12, 16, QLatin1Char('0'));
}

// The number serves as id, mapping id and sort order at once. Two accounts with different numbers
// therefore differ in order too, and a test that wants a single field to change must edit a copy
// rather than call this with another number.
MailViewAccount account(int n, const QString &address, const QString &name, const QString &provider = QStringLiteral("qq"))
{
    return MailViewAccount{.id = numberedId(n),
                           .displayName = name,
                           .address = address,
                           .providerId = provider,
                           .status = QStringLiteral("ready"),
                           .mappingId = numberedId(n),
                           .sortOrder = n,
                           .color = QStringLiteral("#315F88")};
}

// Passes on the FormatError that mailSettingsSnapshot throws for invalid preferences or too many
// accounts, which the refusal test relies on.
MailLightSyncDocument document(const MailUiPreferences &preferences, const QList<MailViewAccount> &accounts)
{
    return mailSettingsSnapshot(preferences, accounts);
}

// Keeps the order in which the change object iterates, so comparisons against an expected list
// check order as well as content.
QStringList paths(const MailPendingSettings &pending)
{
    QStringList result;
    for (const auto &[path, entry] : pending.changes().items())
        result << fromUtf8String(path);
    return result;
}

// Without a suffix this path stands for a whole hint; with "/display_name" or another field
// appended it stands for that one field. Both forms occur as keys in the pending changes.
std::string accountPath(int n)
{
    return "accounts/" + toUtf8String(numberedId(n));
}

} // namespace

TEST(MailSettingsSnapshot, PublishesMaskedAddressesAndNeverAnAddressAsName)
{
    // Five inputs, each with its own outcome: 1 uses its address as its name, 2 has no at sign, 3
    // has nothing before the at sign, 4 has a name of 81 characters, and 5 is ordinary.
    const auto doc = document(MailUiPreferences::defaults(),
                              {account(1, QStringLiteral("zhang.wei@qq.com"), QStringLiteral("zhang.wei@qq.com")),
                               account(2, QStringLiteral("no-at-sign"), QStringLiteral("工作")),
                               account(3, QStringLiteral("@qq.com"), QStringLiteral("工作")),
                               account(4, QStringLiteral("li@qq.com"), QString(81, QLatin1Char('x'))),
                               account(5, QStringLiteral("wang@qq.com"), QStringLiteral("家里"))});
    // Accounts 2 and 3 are left out because their addresses cannot be masked into a usable form.
    // An assertion that stops the test is needed here, since the lines below index the list.
    ASSERT_EQ(doc.accounts().size(), 3);
    EXPECT_EQ(doc.accounts()[0].maskedEmail, QStringLiteral("z***@qq.com"));
    // A name that would reveal the address is replaced by the generic placeholder, and so is the
    // overlong name of account 4 on the next line. The accounts themselves stay.
    EXPECT_EQ(doc.accounts()[0].displayName, QStringLiteral("邮箱"));
    EXPECT_EQ(doc.accounts()[1].displayName, QStringLiteral("邮箱"));
    EXPECT_EQ(doc.accounts()[2].displayName, QStringLiteral("家里"));
    // Position 2 holds account 5: survivors keep their input order and their own mapping id,
    // whatever was dropped before them.
    EXPECT_EQ(doc.accounts()[2].localMappingId, numberedId(5));
    // Exactly the fourteen preferences, in their order, with "light_rules" not produced.
    std::string keys;
    for (const auto &[key, value] : doc.preferences().items())
        keys += key + ",";
    EXPECT_EQ(keys, "theme,language,font_scale,signature_template,notifications_enabled,list_density,swipe_action,"
                    "layout_mode,default_sender_account,pinned_folders,sidebar_width,list_width,sidebar_visible,"
                    "list_visible,");
    // Comparing the text rather than the number catches a scale stored as an integer, which would
    // print as "1" yet compare equal to 1.0.
    EXPECT_EQ(doc.preferences().at("font_scale").dump(), "1.0");
}

TEST(MailSettingsSnapshot, ProviderIdsTravelAsTheirHintTypes)
{
    // Before the translation every NetEase, Google and self-hosted account was left out.
    const struct {
        const char *providerId;
        const char *hintType;
    } cases[] = {{"netease163", "163"}, {"netease126", "126"}, {"neteaseyeah", "yeah"}, {"google", "gmail"},
                 {"other", "imap"},     {"qq", "qq"},          {"foxmail", "foxmail"},   {"icloud", "icloud"},
                 {"yahoo", "yahoo"},    {"microsoft", "microsoft"}};
    for (const auto &c : cases) {
        // The address is the same in every row, so a missing account can only come from the
        // provider id.
        const auto doc = document(MailUiPreferences::defaults(), {account(1, QStringLiteral("a@example.com"), QStringLiteral("A"),
                                                                          QString::fromLatin1(c.providerId))});
        ASSERT_EQ(doc.accounts().size(), 1) << c.providerId;
        EXPECT_EQ(doc.accounts()[0].providerType, QString::fromLatin1(c.hintType));
        // The translation must also run backwards: "netease163" becomes "163" and has to return as
        // "netease163". Two provider ids sharing one hint type would fail here for at least one of
        // them.
        EXPECT_EQ(MailProviderRegistry::providerIdOfHintType(QString::fromLatin1(c.hintType)), QString::fromLatin1(c.providerId));
    }
}

TEST(MailSettingsSnapshot, RefusesMoreThanTwentyAccountsAndBrokenPreferences)
{
    QList<MailViewAccount> accounts;
    // Numbers 0 to 20 make 21 accounts, one over the limit. The whole document is refused instead
    // of being cut to twenty; removing the last account below then reaches the limit exactly,
    // which is accepted.
    for (int n = 0; n < 21; ++n)
        accounts << account(n, QStringLiteral("u%1@qq.com").arg(n), QStringLiteral("A"));
    EXPECT_EQ(messageOf<FormatError>([&] { document(MailUiPreferences::defaults(), accounts); }), QStringLiteral("Invalid Zoviv Irir document"));
    accounts.removeLast();
    EXPECT_EQ(document(MailUiPreferences::defaults(), accounts).accounts().size(), 20);

    MailUiPreferences broken = MailUiPreferences::defaults();
    broken.theme = QStringLiteral("sepia");
    // The account list is empty, so the error can come from the theme alone, and its message
    // differs from the one for too many accounts.
    EXPECT_EQ(messageOf<FormatError>([&] { document(broken, {}); }), QStringLiteral("Zoviv Irir preference invalid"));
}

TEST(MailSettingsSnapshot, MergeTakesPresentNonNullKeysOnly)
{
    MailUiPreferences local = MailUiPreferences::defaults();
    local.theme = QStringLiteral("dark");
    local.pinnedFolders = {QStringLiteral("archive")};

    // The integer 1 is accepted where a floating-point scale is expected. Language is present but
    // null, which counts as absent, so the local "zh" stays, as do the theme and folders that are
    // not mentioned.
    const MailUiPreferences scaled = mergeSyncedUi(local, Json::parse(R"({"font_scale": 1, "language": null})"));
    EXPECT_EQ(scaled.fontScale, 1.0);
    EXPECT_EQ(scaled.theme, QStringLiteral("dark"));
    EXPECT_EQ(scaled.language, QStringLiteral("zh"));
    EXPECT_EQ(scaled.pinnedFolders, QStringList{QStringLiteral("archive")});

    // Compared through snapshots: merging "light_rules" must leave every published preference as
    // it was.
    const MailUiPreferences rules = mergeSyncedUi(local, Json::parse(R"({"light_rules": []})"));
    EXPECT_EQ(document(rules, {}), document(local, {}));

    // False is a present value and must be applied, not mistaken for a missing key. The folder
    // list is replaced as a whole: the local "archive" is gone afterwards rather than joined with
    // "inbox" and "sent".
    const MailUiPreferences all = mergeSyncedUi(
        local, Json::parse(R"({"theme": "light", "language": "ja", "list_density": "compact", "sidebar_width": 240,
                                "list_visible": false, "pinned_folders": ["inbox", "sent"], "notifications_enabled": false})"));
    EXPECT_EQ(all.theme, QStringLiteral("light"));
    EXPECT_EQ(all.language, QStringLiteral("ja"));
    EXPECT_EQ(all.listDensity, QStringLiteral("compact"));
    EXPECT_EQ(all.sidebarWidth, 240.0);
    EXPECT_FALSE(all.listVisible);
    EXPECT_FALSE(all.notificationsEnabled);
    EXPECT_EQ(all.pinnedFolders, (QStringList{QStringLiteral("inbox"), QStringLiteral("sent")}));
}

TEST(MailSettingsSnapshot, CaptureQueuesWhatChangedFieldByField)
{
    const MailUiPreferences prefs = MailUiPreferences::defaults();
    const QList<MailViewAccount> accounts{account(1, QStringLiteral("a@qq.com"), QStringLiteral("工作")),
                                          account(2, QStringLiteral("b@qq.com"), QStringLiteral("家里"))};
    const auto baseline = document(prefs, accounts);

    struct Case {
        const char *what;
        MailUiPreferences preferences;
        QList<MailViewAccount> accounts;
        QStringList expected;
    };
    // The variants start as copies of the baseline accounts, and editing one leaves the baseline
    // as it was, so each case differs in just the fields set here.
    QList<MailViewAccount> renamed = accounts;
    renamed[0].displayName = QStringLiteral("公司");
    QList<MailViewAccount> moved = accounts;
    // The order goes from 2 to 7 and the colour changes as well, which must give two separate
    // field paths under the same account.
    moved[1].sortOrder = 7;
    moved[1].color = QStringLiteral("#AA0000");
    QList<MailViewAccount> added = accounts;
    added << account(3, QStringLiteral("c@qq.com"), QStringLiteral("新"));
    QList<MailViewAccount> otherProvider = accounts;
    otherProvider[0].providerId = QStringLiteral("foxmail");
    MailUiPreferences dark = prefs;
    dark.theme = QStringLiteral("dark");
    const QString id1 = numberedId(1), id2 = numberedId(2), id3 = numberedId(3);
    // A new account is queued as one whole hint, while a changed one is queued by field. Removing
    // an account or changing just its provider queues nothing, so neither is passed on to the
    // service as a change.
    const Case cases[] = {
        {"nothing", prefs, accounts, {}},
        {"one name", prefs, renamed, {QStringLiteral("accounts/%1/display_name").arg(id1)}},
        {"order and colour",
         prefs,
         moved,
         {QStringLiteral("accounts/%1/sort_order").arg(id2), QStringLiteral("accounts/%1/visual_color").arg(id2)}},
        {"new account", prefs, added, {QStringLiteral("accounts/%1").arg(id3)}},
        {"removed account", prefs, {accounts[0]}, {}},
        {"provider only", prefs, otherProvider, {}},
        {"theme", dark, accounts, {QStringLiteral("preferences/theme")}},
    };
    for (const Case &c : cases) {
        // A fresh queue for each row, because captures accumulate and an earlier row's paths would
        // otherwise show up in the next.
        MailPendingSettings pending;
        pending.capture(baseline, document(c.preferences, c.accounts), 1000);
        EXPECT_EQ(paths(pending), c.expected) << c.what;
        for (const auto &[path, entry] : pending.changes().items())
            EXPECT_EQ(entry.at("updated_at"), 1000) << c.what;
    }
}

TEST(MailSettingsSnapshot, ALaterChangeOfThePathReplacesTheEarlierOne)
{
    const auto baseline = document(MailUiPreferences::defaults(), {});
    MailUiPreferences dark = MailUiPreferences::defaults();
    dark.theme = QStringLiteral("dark");
    MailUiPreferences light = dark;
    light.theme = QStringLiteral("light");

    MailPendingSettings pending;
    pending.capture(baseline, document(dark, {}), 1000);
    // The first argument is the state of the previous capture, not the original baseline, so the
    // difference seen is dark to light. The entry for the path is overwritten with the new value
    // and the new time, leaving one entry stamped 2000.
    pending.capture(document(dark, {}), document(light, {}), 2000);
    EXPECT_EQ(pending.changes().dump(), R"({"preferences/theme":{"value":"light","updated_at":2000}})");
    // What is stored reads back the same; anything the service would refuse does not.
    EXPECT_EQ(MailPendingSettings::fromJson(pending.changes()), pending);
    EXPECT_TRUE(MailPendingSettings::fromJson(Json::object()).isEmpty());
    // Reading stored changes validates the values too: "sepia" is well-formed JSON but not a
    // permitted theme, so the read throws.
    EXPECT_THROW(MailPendingSettings::fromJson(Json::parse(R"({"preferences/theme":{"value":"sepia","updated_at":1}})")),
                 FormatError);
}

TEST(MailSettingsSnapshot, AcknowledgeKeepsChangesReplacedMeanwhile)
{
    const auto baseline = document(MailUiPreferences::defaults(), {});
    MailUiPreferences changed = MailUiPreferences::defaults();
    changed.theme = QStringLiteral("dark");
    changed.language = QStringLiteral("en");
    MailPendingSettings pending;
    pending.capture(baseline, document(changed, {}), 1000);
    // A copy by value, standing for what went out in a request. Captures made afterwards must not
    // alter it, or acknowledge could not tell old entries from new ones.
    const MailPendingSettings sent = pending;

    MailUiPreferences later = changed;
    later.theme = QStringLiteral("light");
    pending.capture(document(changed, {}), document(later, {}), 2000);
    // Language is unchanged since the copy was taken, so its entry is removed. Theme now holds
    // "light" at 2000 against "dark" at 1000 in the copy, so it stays queued; dropping it by path
    // alone would lose the later edit.
    pending.acknowledge(sent);
    EXPECT_EQ(paths(pending), QStringList{QStringLiteral("preferences/theme")});
    EXPECT_EQ(pending.changes().at("preferences/theme").at("value"), "light");
}

TEST(MailSettingsSnapshot, AppliedStateLaysPendingChangesOverTheService)
{
    MailUiPreferences light = MailUiPreferences::defaults();
    light.theme = QStringLiteral("light");
    const auto service = document(light, {account(1, QStringLiteral("a@qq.com"), QStringLiteral("工作"))});

    Json changes = Json::object();
    // Four changes, one for each situation: a preference, a field of a hint the service has, a
    // field of a hint it lacks (9), and a complete hint it lacks (2).
    changes["preferences/theme"] = Json::parse(R"({"value": "dark", "updated_at": 5})");
    changes[accountPath(1) + "/display_name"] = Json::parse(R"({"value": "公司", "updated_at": 5})");
    changes[accountPath(9) + "/display_name"] = Json::parse(R"({"value": "无主", "updated_at": 5})");
    // Taken from a throwaway snapshot so that the value has the full shape of a hint and passes
    // the validation in fromJson.
    Json newHint = document(light, {account(2, QStringLiteral("b@qq.com"), QStringLiteral("家里"))}).accounts()[0].toJson();
    changes[accountPath(2)] = Json::parse("{\"updated_at\": 5}");
    changes[accountPath(2)]["value"] = newHint;
    const MailAppliedSettings applied = MailPendingSettings::fromJson(changes).applyTo(service);

    EXPECT_EQ(applied.preferences.at("theme"), "dark");
    // The service's own hint plus the complete hint for account 2. A lone field for account 9
    // cannot make a hint, because the remaining fields are unknown.
    ASSERT_EQ(applied.hints.size(), 2);
    EXPECT_EQ(applied.hints[0].displayName, QStringLiteral("公司"));
    EXPECT_EQ(applied.hints[1].localMappingId, numberedId(2));
    // A field change for a hint nobody provides is not applied.
    for (const auto &hint : applied.hints)
        EXPECT_NE(hint.localMappingId, numberedId(9));
}

TEST(MailSettingsSnapshot, SeedingStampsAfterTheDeletionAndRestoresMissingHints)
{
    const auto baseline = document(MailUiPreferences::defaults(), {account(1, QStringLiteral("a@qq.com"), QStringLiteral("工作")),
                                                                   account(2, QStringLiteral("b@qq.com"), QStringLiteral("家里"))});
    MailPendingSettings ahead;
    // The deletion is at 9000 and the local clock reads 5000. Stamping with the clock would place
    // the seeds before the deletion, so they get 9000 + 1 = 9001. In the case further down the
    // deletion at 1000 is already past, and the clock's 5000 is used unchanged.
    ahead.seed(baseline, 9000, 5000);
    // Fourteen preferences plus two whole account hints.
    EXPECT_EQ(ahead.changes().size(), 16u);
    for (const auto &[path, entry] : ahead.changes().items())
        EXPECT_EQ(entry.at("updated_at"), 9001);

    MailPendingSettings behind;
    behind.seed(baseline, 1000, 5000);
    EXPECT_EQ(behind.changes().begin()->at("updated_at"), 5000);
    // Nothing is seeded over changes already waiting.
    behind.seed(document(MailUiPreferences::defaults(), {}), 0, 6000);
    EXPECT_EQ(behind.changes().begin()->at("updated_at"), 5000);

    MailLightSyncSnapshot service;
    service.revision = 3;
    service.document = document(MailUiPreferences::defaults(), {account(1, QStringLiteral("a@qq.com"), QStringLiteral("工作"))});
    MailPendingSettings restore;
    // The baseline knows accounts 1 and 2, the service just 1, so account 2 is queued again as a
    // whole hint. Preferences are not queued by this call.
    restore.restoreMissingHints(baseline, service, 7000);
    EXPECT_EQ(paths(restore), QStringList{fromUtf8String(accountPath(2))});
    // With a deletion time set, the missing hint counts as deliberately removed and must not be
    // brought back.
    service.deletedAt = 1;
    MailPendingSettings afterDeletion;
    afterDeletion.restoreMissingHints(baseline, service, 7000);
    EXPECT_TRUE(afterDeletion.isEmpty());
}

TEST(MailSettingsSnapshot, HandEditedHintQueuesFieldsOrTheWholeHint)
{
    const auto service = document(MailUiPreferences::defaults(), {account(1, QStringLiteral("a@qq.com"), QStringLiteral("工作"))});
    MailAccountDisplayHint edited = service.accounts()[0];
    edited.displayName = QStringLiteral("公司");
    MailPendingSettings pending;
    // The edited hint is compared with the service's hint of the same mapping id, so a changed
    // name queues that one field.
    pending.queueHint(service, edited, 10);
    EXPECT_EQ(paths(pending), QStringList{fromUtf8String(accountPath(1) + "/display_name")});

    MailAccountDisplayHint unknown = edited;
    unknown.localMappingId = numberedId(4);
    // No hint in the service document has this id, so there is nothing to compare with and the
    // complete hint is queued, after the entry already waiting.
    pending.queueHint(service, unknown, 11);
    EXPECT_EQ(paths(pending).last(), fromUtf8String(accountPath(4)));
}

// The parser and the repository take mapping ids that differ only in letter case as one account;
// so must every helper that matches a change or a hint to the service's copy.
TEST(MailSettingsSnapshot, MappingIdsMatchWhateverTheirLetterCase)
{
    const auto service = document(MailUiPreferences::defaults(), {account(10, QStringLiteral("a@qq.com"), QStringLiteral("工作"))});
    MailAccountDisplayHint shouted = service.accounts()[0];
    shouted.localMappingId = shouted.localMappingId.toUpper();
    // Guards the test itself: with an id made of digits alone, upper-casing would change nothing
    // and the checks below would pass without proving anything.
    ASSERT_NE(shouted.localMappingId, numberedId(10));
    EXPECT_TRUE(sameMappingId(shouted.localMappingId, numberedId(10)));
    EXPECT_FALSE(sameMappingId(numberedId(10), numberedId(11)));

    // A hand edit changes the fields of the service's hint, under the service's spelling.
    shouted.displayName = QStringLiteral("公司");
    MailPendingSettings edited;
    edited.queueHint(service, shouted, 10);
    EXPECT_EQ(paths(edited), QStringList{fromUtf8String(accountPath(10) + "/display_name")});

    // A hint the service has under another spelling is not missing.
    MailLightSyncSnapshot snapshot;
    snapshot.revision = 3;
    snapshot.document = service;
    // The other spelling is put into the JSON form and parsed again, giving a baseline that
    // matches the service in all but the letter case of the id.
    Json baseline = service.toJson();
    baseline["accounts"][0]["local_mapping_id"] = toUtf8String(shouted.localMappingId);
    MailPendingSettings restored;
    restored.restoreMissingHints(MailLightSyncDocument::parse(baseline), snapshot, 7000);
    EXPECT_TRUE(restored.isEmpty()) << paths(restored).join(u' ').toStdString();

    // Changes under another spelling land on the service's hint instead of making a second one.
    const std::string upperPath = "accounts/" + toUtf8String(shouted.localMappingId);
    // The whole-hint row carries the upper-case id twice, in its path and inside the value, and
    // its name was already changed above. Both rows must therefore end with the same name on a
    // single hint.
    const struct {
        const char *name;
        Json changes;
    } applied[] = {
        {"a field", Json{{upperPath + "/display_name", Json{{"value", "公司"}, {"updated_at", 5}}}}},
        {"the whole hint", Json{{upperPath, Json{{"value", shouted.toJson()}, {"updated_at", 5}}}}},
    };
    for (const auto &row : applied) {
        const MailAppliedSettings result = MailPendingSettings::fromJson(row.changes).applyTo(service);
        // Matching by exact spelling would give zero matches for the field and two hints for the
        // whole one; the size check stops the test before the list is indexed.
        ASSERT_EQ(result.hints.size(), 1) << row.name;
        EXPECT_EQ(result.hints[0].displayName, QStringLiteral("公司")) << row.name;
    }
}
