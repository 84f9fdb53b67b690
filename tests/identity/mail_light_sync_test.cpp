/*
 * Checks which JSON the light sync types accept, which error text they give for the rest, and the
 * exact JSON they write back. Most tests are tables: a row alters one part of a valid value, the
 * value goes through a parse function or the delta constructor, and the FormatError text is
 * compared, with kValid standing for no error. Because texts are compared, a row with two faults
 * also fixes the order in which the rules run. Json objects keep the order in which keys were
 * added, and the expected dumps rely on that. The size tests fill a value up to the last allowed
 * byte and then add one more.
 */
#include "identity/mail_light_sync.h"

#include "core/errors.h"
#include "support/error_message.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvane;
using corvane::testing::messageOf;

namespace {

// Must stay equal to what messageOf returns when nothing is thrown, since accepted rows are
// compared with it.
const QString kValid = QStringLiteral("<no error>");
// Written in lower case on purpose: several tests set it against the same id in upper case to see
// where case matters.
const std::string kId = "3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b";
const std::string kOtherId = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// Gives a hint that passes all the field rules, so a test can spoil one field and know which rule
// answered. The id is pasted into the JSON text without escaping and so must not hold a quote or a
// backslash.
Json hintJson(const std::string &id = kId)
{
    return Json::parse(R"({"local_mapping_id": ")" + id + R"(", "provider_type": "qq",
        "masked_email": "z***@qq.com", "display_name": "工作", "sort_order": 2, "visual_color": "#315F88"})");
}

// Adds preferences before accounts, the order toJson() uses as well. The size test depends on this
// helper's dump having the same length as the form the parser measures.
Json documentWith(Json preferences, Json accounts = Json::array())
{
    Json document = Json::object();
    document["preferences"] = std::move(preferences);
    document["accounts"] = std::move(accounts);
    return document;
}

// A mapping id made from a number, so that tests can make many distinct ones.
std::string numberedId(int n)
{
    // 36 characters of UUID text and the closing zero. For n = 20 the result is
    // 00000014-0000-4000-8000-000000000014.
    char id[37];
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", n, n);
    return id;
}

QString documentOutcome(const Json &document)
{
    return messageOf<FormatError>([&] { MailLightSyncDocument::parse(document); });
}

QString hintOutcome(const Json &hint)
{
    return messageOf<FormatError>([&] { MailAccountDisplayHint::parse(hint); });
}

// A delta has its rules in the constructor, so building one and dropping it is the whole check.
QString deltaOutcome(qint64 revision, const Json &changes)
{
    return messageOf<FormatError>([&] { MailLightSyncDelta(revision, changes); });
}

// The default time is 1 because 0 is rejected. A nullptr value becomes JSON null, which removes a
// hint when the path names an account.
Json change(Json value, Json updatedAt = 1)
{
    Json object = Json::object();
    object["value"] = std::move(value);
    object["updated_at"] = std::move(updatedAt);
    return object;
}

Json oneChange(const std::string &path, Json value)
{
    Json changes = Json::object();
    changes[path] = change(std::move(value));
    return changes;
}

std::string repeated(const std::string &unit, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

} // namespace

TEST(MailLightSyncDocument, TopLevelKeysAndTypes)
{
    // A null message means the row is accepted. A value that is not an object gets the same text
    // as a wrong key set, while a right key set with a wrong type inside gets the general document
    // error. For preferences, an unknown key is "rejected" and a known key with a bad value is
    // "invalid".
    const struct {
        const char *json;
        const char *message;
    } cases[] = {
        {R"({"preferences": {}, "accounts": []})", nullptr},
        {R"({"accounts": [], "preferences": {}})", nullptr},
        {R"({"preferences": {}, "accounts": [], "extra": null})", "Zoviv Irir fields are not allowed"},
        {R"({"preferences": {}})", "Zoviv Irir fields are not allowed"},
        {R"({})", "Zoviv Irir fields are not allowed"},
        {R"([])", "Zoviv Irir fields are not allowed"},
        {R"("text")", "Zoviv Irir fields are not allowed"},
        {R"({"preferences": [], "accounts": []})", "Invalid Zoviv Irir document"},
        {R"({"preferences": null, "accounts": []})", "Invalid Zoviv Irir document"},
        {R"({"preferences": {}, "accounts": {}})", "Invalid Zoviv Irir document"},
        {R"({"preferences": {}, "accounts": null})", "Invalid Zoviv Irir document"},
        // The type of both parts is checked before any preference is looked at.
        {R"({"preferences": {"Theme": 1}, "accounts": {}})", "Invalid Zoviv Irir document"},
        {R"({"preferences": {"Theme": "dark"}, "accounts": []})", "Zoviv Irir preference rejected"},
        {R"({"preferences": {"theme": "System"}, "accounts": []})", "Zoviv Irir preference invalid"},
        // Preferences are checked in order: the first bad one decides the message.
        {R"({"preferences": {"theme": "System", "Theme": "dark"}, "accounts": []})", "Zoviv Irir preference invalid"},
        {R"({"preferences": {"Theme": "dark", "theme": "System"}, "accounts": []})", "Zoviv Irir preference rejected"},
        // Preferences come before hints.
        {R"({"preferences": {"theme": 1}, "accounts": [1]})", "Zoviv Irir preference invalid"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(documentOutcome(Json::parse(c.json)), c.message ? QString::fromUtf8(c.message) : kValid) << c.json;
    }
    // Uses the first row again, so the empty document has to stay at the top of the table. It must
    // equal a default-constructed document and be written with both keys present, preferences
    // first.
    const MailLightSyncDocument empty = MailLightSyncDocument::parse(Json::parse(cases[0].json));
    EXPECT_EQ(empty, MailLightSyncDocument());
    EXPECT_TRUE(empty.preferences().empty());
    EXPECT_TRUE(empty.accounts().isEmpty());
    EXPECT_EQ(empty.toJson().dump(), R"({"preferences":{},"accounts":[]})");
}

TEST(MailLightSyncDocument, EveryPreferenceRule)
{
    // The limit is 2000 units and each text is tried again with one more letter where it matters.
    // 2000 Chinese characters pass although they are 6000 bytes, and 1000 emoji pass as 2000
    // units, while the same emoji with an "a" make 2001 and fail.
    const std::string signature2000 = repeated("a", 2000);
    const std::string chineseSignature2000 = repeated("签", 2000);
    // Characters count as UTF-16 code units, so an emoji counts twice.
    const std::string emoji1000 = repeated("😀", 1000);
    // A rule's value may have 128 characters; the table wraps each of these two rules in an array
    // of its own.
    const std::string rule128 = R"({"kind": "list_id", "value": ")" + repeated("x", 128) + R"("})";
    const std::string rule129 = R"({"kind": "list_id", "value": ")" + repeated("x", 129) + R"("})";
    std::string rules30 = "[";
    for (int i = 0; i < 30; ++i)
        rules30 += std::string(i ? "," : "") + R"({"kind": "sender_domain", "value": "example.com"})";
    // Has to be built while rules30 still lacks its closing bracket. Closing rules30 first would
    // leave text after the end of the array, and the row for 31 rules would no longer parse.
    const std::string rules31 = rules30 + R"(, {"kind": "sender_domain", "value": "example.org"}])";
    rules30 += "]";

    // Values are kept as JSON text so that a row can tell 192 from 192.0 and true from "true". The
    // ranges include both ends: 192 to 260, 300 to 560 and 0.8 to 1.6, as integers or decimals.
    // The 36-character id without hyphens shows that the right length is not enough, and the id
    // with a line break at its end that trailing text is refused. Folders may not repeat; a light
    // rule needs exactly its two keys, in either order.
    const struct {
        std::string key;
        std::string value;
        bool valid;
    } cases[] = {
        {"theme", R"("system")", true}, {"theme", R"("light")", true}, {"theme", R"("dark")", true},
        {"theme", R"("System")", false}, {"theme", R"("")", false}, {"theme", "null", false}, {"theme", "1", false},
        {"language", R"("zh")", true}, {"language", R"("en")", true}, {"language", R"("ja")", true},
        {"language", R"("system")", true}, {"language", R"("fr")", false}, {"language", R"("ZH")", false},
        {"list_density", R"("comfortable")", true}, {"list_density", R"("compact")", true},
        {"list_density", R"("cozy")", false},
        {"swipe_action", R"("none")", true}, {"swipe_action", R"("archive")", true},
        {"swipe_action", R"("star")", true}, {"swipe_action", R"("delete")", false},
        {"layout_mode", R"("adaptive")", true}, {"layout_mode", R"("reading")", true},
        {"layout_mode", R"("wide")", false},
        {"sidebar_width", "192", true}, {"sidebar_width", "260", true}, {"sidebar_width", "200.5", true},
        {"sidebar_width", "192.0", true}, {"sidebar_width", "191.5", false}, {"sidebar_width", "260.5", false},
        {"sidebar_width", R"("200")", false}, {"sidebar_width", "true", false}, {"sidebar_width", "null", false},
        {"list_width", "300", true}, {"list_width", "560", true}, {"list_width", "299.99", false},
        {"list_width", "560.01", false},
        {"font_scale", "1.6", true}, {"font_scale", "0.8", true}, {"font_scale", "1", true},
        {"font_scale", "1.61", false}, {"font_scale", "0.79", false}, {"font_scale", "2.0", false},
        {"sidebar_visible", "true", true}, {"sidebar_visible", "false", true}, {"sidebar_visible", R"("true")", false},
        {"list_visible", "false", true}, {"list_visible", "1", false},
        {"notifications_enabled", "true", true}, {"notifications_enabled", "null", false},
        {"signature_template", R"("")", true}, {"signature_template", '"' + signature2000 + '"', true},
        {"signature_template", '"' + signature2000 + "a\"", false},
        {"signature_template", '"' + chineseSignature2000 + '"', true},
        {"signature_template", '"' + emoji1000 + '"', true},
        {"signature_template", '"' + emoji1000 + "a\"", false}, {"signature_template", "5", false},
        {"default_sender_account", R"("")", true}, {"default_sender_account", '"' + kId + '"', true},
        {"default_sender_account", R"("3F2A9C1E-5B7D-4E8F-9A0B-1C2D3E4F5A6B")", true},
        {"default_sender_account", R"("not-a-uuid")", false},
        {"default_sender_account", '"' + kId + "\\n\"", false},
        {"default_sender_account", R"("3f2a9c1e5b7d4e8f9a0b1c2d3e4f5a6b0000")", false},
        {"default_sender_account", "null", false},
        {"pinned_folders", "[]", true}, {"pinned_folders", R"(["inbox", "sent", "drafts", "archive"])", true},
        {"pinned_folders", R"(["inbox", "inbox"])", false},
        {"pinned_folders", R"(["inbox", "sent", "drafts", "archive", "inbox"])", false},
        {"pinned_folders", R"(["spam"])", false}, {"pinned_folders", R"("inbox")", false},
        {"pinned_folders", "[1]", false},
        {"light_rules", "[]", true}, {"light_rules", R"([{"kind": "sender_domain", "value": "example.com"}])", true},
        {"light_rules", R"([{"value": "", "kind": "list_id"}])", true}, {"light_rules", '[' + rule128 + ']', true},
        {"light_rules", '[' + rule129 + ']', false}, {"light_rules", rules30, true}, {"light_rules", rules31, false},
        {"light_rules", R"([{"kind": "domain", "value": "x"}])", false},
        {"light_rules", R"([{"kind": "list_id", "value": "x", "note": ""}])", false},
        {"light_rules", R"([{"kind": "list_id"}])", false},
        {"light_rules", R"([{"kind": "list_id", "value": 1}])", false},
        {"light_rules", R"(["list_id"])", false}, {"light_rules", "{}", false},
    };
    // Each row gets a document with a single preference, so no other key can cause the error. The
    // value is cut in the failure text because some rows hold thousands of characters.
    for (const auto &c : cases) {
        Json preferences = Json::object();
        preferences[c.key] = Json::parse(c.value);
        EXPECT_EQ(documentOutcome(documentWith(preferences)),
                  c.valid ? kValid : QStringLiteral("Zoviv Irir preference invalid"))
            << c.key << " = " << c.value.substr(0, 80);
    }
}

TEST(MailLightSyncDocument, AllFifteenKeysTogetherKeepTheirOrder)
{
    const Json preferences = Json::parse(R"({"pinned_folders": ["sent"], "theme": "dark", "language": "ja",
        "list_density": "compact", "swipe_action": "star", "layout_mode": "reading", "sidebar_width": 200.0,
        "list_width": 400, "sidebar_visible": false, "list_visible": true, "font_scale": 1.25,
        "notifications_enabled": false, "signature_template": "— 张三", "light_rules": [],
        "default_sender_account": ""})");
    const MailLightSyncDocument document = MailLightSyncDocument::parse(documentWith(preferences));
    EXPECT_EQ(document.preferences(), preferences);
    // Sorting by name would put default_sender_account first, so finding pinned_folders here
    // proves that the order of the input is kept.
    EXPECT_EQ(document.preferences().begin().key(), "pinned_folders");
    // 200.0 stays a decimal and 400 an integer.
    EXPECT_EQ(document.toJson().dump(),
              R"({"preferences":{"pinned_folders":["sent"],"theme":"dark","language":"ja","list_density":"compact",)"
              R"("swipe_action":"star","layout_mode":"reading","sidebar_width":200.0,"list_width":400,)"
              R"("sidebar_visible":false,"list_visible":true,"font_scale":1.25,"notifications_enabled":false,)"
              R"("signature_template":"— 张三","light_rules":[],"default_sender_account":""},"accounts":[]})");
}

TEST(MailLightSyncDocument, HintEntries)
{
    // The same id as kId in capitals. Documents compare ids without regard to case, so the two
    // together count as a duplicate.
    Json upper = hintJson(kId);
    upper["local_mapping_id"] = "3F2A9C1E-5B7D-4E8F-9A0B-1C2D3E4F5A6B";
    // Uses the other id, so that the colour without its # is the fault found and not a repeated
    // id.
    Json badColor = hintJson(kOtherId);
    badColor["visual_color"] = "315F88";
    Json extraKey = hintJson(kOtherId);
    extraKey["email"] = "a@b.c";
    // Twenty hints are allowed. The ids all differ, so the twenty-first fails on the count and not
    // as a duplicate.
    Json twenty = Json::array();
    for (int i = 0; i < 20; ++i)
        twenty.push_back(hintJson(numberedId(i)));
    Json twentyOne = twenty;
    twentyOne.push_back(hintJson(numberedId(20)));

    // Entries that are not objects are turned away with a text of their own before the hint rules
    // see them; an object with a wrong key set gets the hint's own error. The last row has a bad
    // colour in second place and a duplicate in third, and the colour is reported.
    const struct {
        const char *name;
        Json accounts;
        const char *message;
    } cases[] = {
        {"two hints", Json::array({hintJson(kId), hintJson(kOtherId)}), nullptr},
        {"twenty hints", twenty, nullptr},
        {"twenty-one hints", twentyOne, "Invalid Zoviv Irir document"},
        {"ids differing in case", Json::array({hintJson(kId), upper}), "Duplicate account hint"},
        {"text entry", Json::array({"hint"}), "Account hint invalid"},
        {"null entry", Json::array({nullptr}), "Account hint invalid"},
        {"array entry", Json::array({Json::array()}), "Account hint invalid"},
        {"extra key", Json::array({hintJson(kId), extraKey}), "Account display fields rejected"},
        {"bad colour", Json::array({hintJson(kId), badColor}), "Account display hint invalid"},
        // Entries are checked in order.
        {"bad entry before duplicate", Json::array({hintJson(kId), badColor, upper}), "Account display hint invalid"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(documentOutcome(documentWith(Json::object(), c.accounts)),
                  c.message ? QString::fromUtf8(c.message) : kValid)
            << c.name;
    }
    const MailLightSyncDocument document =
        MailLightSyncDocument::parse(documentWith(Json::object(), Json::array({hintJson(kOtherId), hintJson(kId)})));
    // Stops here on a wrong size, since the next checks index into the list. The hints come back
    // in the order given, not sorted by id.
    ASSERT_EQ(document.accounts().size(), 2);
    EXPECT_EQ(document.accounts()[0].localMappingId, QString::fromStdString(kOtherId));
    EXPECT_EQ(document.accounts()[1].displayName, QStringLiteral("工作"));
}

TEST(MailLightSyncDocument, SizeLimitCountsCompactUtf8Bytes)
{
    // Control characters take six bytes each in JSON text, so light rules fill most of the budget
    // and the signature tunes the total to the byte.
    Json rules = Json::array();
    // Each value takes 128 × 6 = 768 bytes in the dump. The signature can't fill the document
    // alone, because its 2000 characters come to 12000 bytes at most.
    for (int i = 0; i < 30; ++i)
        rules.push_back(Json{{"kind", "list_id"}, {"value", repeated("\x01", 128)}});
    Json preferences = Json::object();
    preferences["light_rules"] = rules;
    // An empty signature is put in first so that its key and quotes are already part of base;
    // filling it later adds just the bytes of the text.
    preferences["signature_template"] = "";
    const std::size_t base = documentWith(preferences).dump().size();
    ASSERT_LT(base, 32768u);
    const std::size_t missing = 32768 - base;
    // Six-byte characters cover most of the gap and plain letters the remainder. Here base is
    // 24011, so 8757 bytes are missing: 1459 × 6 = 8754 plus 3 letters, a signature of 1462
    // characters and well under its own limit of 2000.
    const std::string signature = repeated("\x01", static_cast<int>(missing / 6)) + repeated("a", missing % 6);
    ASSERT_LE(signature.size(), 2000u);

    preferences["signature_template"] = signature;
    // Proves that the arithmetic hit the limit exactly, so that the next two outcomes stand for
    // 32768 bytes accepted and 32769 refused.
    ASSERT_EQ(documentWith(preferences).dump().size(), 32768u);
    EXPECT_EQ(documentOutcome(documentWith(preferences)), kValid);

    preferences["signature_template"] = signature + "a";
    EXPECT_EQ(documentOutcome(documentWith(preferences)), QStringLiteral("Zoviv Irir document too large"));

    // A bad value in an oversized document is reported as the bad value.
    preferences["theme"] = "System";
    EXPECT_EQ(documentOutcome(documentWith(preferences)), QStringLiteral("Zoviv Irir preference invalid"));
}

TEST(MailAccountDisplayHint, EveryFieldRule)
{
    // The 245 letters and ".com" make 249 characters, and "a***@" adds 5. The row with one more
    // "d" is 255 long and fails, so the limit covers the whole masked address and not just the
    // domain.
    const std::string domain254 = repeated("d", 254 - 9) + ".com"; // "a***@" + domain = 254
    // A masked address is one character that is not a star, an @ or a space (the wide U+3000
    // counts as a space), exactly three stars, and an ASCII domain with a dot whose last part has
    // two or more letters. sort_order must be a JSON integer from 0 to 1000: 3.0 and 1e2 are whole
    // numbers but are read as decimals and refused. Names are counted in characters, since 80 of
    // them here are 240 bytes, and may not hold an @.
    const struct {
        const char *field;
        Json value;
        bool valid;
    } cases[] = {
        {"local_mapping_id", "3F2A9C1E-5B7D-4E8F-9A0B-1C2D3E4F5A6B", true},
        {"local_mapping_id", "3f2a9c1e5b7d4e8f9a0b1c2d3e4f5a6b", false},
        {"local_mapping_id", kId + "\n", false},
        {"local_mapping_id", "", false},
        {"local_mapping_id", 1, false},
        {"provider_type", "gmail", true}, {"provider_type", "microsoft", true}, {"provider_type", "qq", true},
        {"provider_type", "foxmail", true}, {"provider_type", "163", true}, {"provider_type", "126", true},
        {"provider_type", "yeah", true}, {"provider_type", "yahoo", true}, {"provider_type", "icloud", true},
        {"provider_type", "imap", true}, {"provider_type", "outlook", false}, {"provider_type", "QQ", false},
        {"provider_type", 163, false},
        {"masked_email", "a***@example.com", true},
        {"masked_email", "张***@qq.com", true},
        {"masked_email", "a***@mail.example.co", true},
        {"masked_email", "a***@" + domain254, true},
        {"masked_email", "a***@d" + domain254, false},
        {"masked_email", "a**@example.com", false},
        {"masked_email", "a****@example.com", false},
        {"masked_email", "****@example.com", false},
        {"masked_email", "@***@example.com", false},
        {"masked_email", " ***@example.com", false},
        {"masked_email", "\u3000***@example.com", false},
        {"masked_email", "a***@example", false},
        {"masked_email", "a***@example.c", false},
        {"masked_email", "a***@example.c0m", false},
        {"masked_email", "a***@例子.com", false},
        {"masked_email", "a***@example.com\n", false},
        {"masked_email", "alice@example.com", false},
        {"display_name", "", true},
        {"display_name", repeated("名", 80), true},
        {"display_name", repeated("名", 81), false},
        {"display_name", "a@b", false},
        {"display_name", nullptr, false},
        {"sort_order", 0, true}, {"sort_order", 1000, true}, {"sort_order", 1001, false}, {"sort_order", -1, false},
        {"sort_order", 3.0, false}, {"sort_order", "3", false}, {"sort_order", Json::parse("1e2"), false},
        {"visual_color", "#315F88", true}, {"visual_color", "#315f88", true}, {"visual_color", "315F88", false},
        {"visual_color", "#315F8", false}, {"visual_color", "#315F88\n", false}, {"visual_color", "#GGGGGG", false},
    };
    for (const auto &c : cases) {
        Json hint = hintJson();
        // Replacing the value of an existing key leaves the key set intact, so a failure can only
        // be about the value.
        hint[c.field] = c.value;
        EXPECT_EQ(hintOutcome(hint), c.valid ? kValid : QStringLiteral("Account display hint invalid"))
            << c.field << " = " << c.value.dump();
    }
}

TEST(MailAccountDisplayHint, KeySetAndJsonForm)
{
    // The key set must match exactly: one key too few, one too many or no object at all gives the
    // same text. Inside a document, an entry that is no object gets "Account hint invalid"
    // instead, because the document looks at the type first.
    Json missing = hintJson();
    missing.erase("visual_color");
    Json extra = hintJson();
    extra["address"] = "zhang@qq.com";
    for (const Json &hint : {missing, extra, Json::array(), Json("hint")})
        EXPECT_EQ(hintOutcome(hint), QStringLiteral("Account display fields rejected")) << hint.dump();

    // The keys come in reverse order here and toJson() still writes them in its fixed order. The
    // colour keeps its lower-case letters.
    const Json scrambled = Json::parse(R"({"visual_color": "#abcdef", "sort_order": 7, "display_name": "Home",
        "masked_email": "h***@163.com", "provider_type": "163", "local_mapping_id": ")" + kId + R"("})");
    const MailAccountDisplayHint hint = MailAccountDisplayHint::parse(scrambled);
    EXPECT_EQ(hint.localMappingId, QString::fromStdString(kId));
    EXPECT_EQ(hint.providerType, QStringLiteral("163"));
    EXPECT_EQ(hint.maskedEmail, QStringLiteral("h***@163.com"));
    EXPECT_EQ(hint.displayName, QStringLiteral("Home"));
    EXPECT_EQ(hint.sortOrder, 7);
    EXPECT_EQ(hint.visualColor, QStringLiteral("#abcdef"));
    EXPECT_EQ(hint.toJson().dump(), R"({"local_mapping_id":")" + kId +
                                        R"(","provider_type":"163","masked_email":"h***@163.com",)"
                                        R"("display_name":"Home","sort_order":7,"visual_color":"#abcdef"})");
    EXPECT_EQ(MailAccountDisplayHint::parse(hint.toJson()), hint);
}

TEST(MailLightSyncDelta, ChangesAndTheirMessages)
{
    const std::string account = "accounts/" + kId;
    // Both of these hints are valid in themselves. They fail in the table because their id is not
    // the one in the path.
    Json otherHint = hintJson(kOtherId);
    Json upperHint = hintJson("3F2A9C1E-5B7D-4E8F-9A0B-1C2D3E4F5A6B");
    Json badHint = hintJson(kId);
    // Keeps the id that matches its path, so the missing key is the one fault.
    badHint.erase("sort_order");

    // Three path forms are accepted: preferences/key, accounts/id and accounts/id/field, the last
    // for display_name, sort_order and visual_color. Null removes a hint but is no valid
    // preference. The id in a path may be in capitals, yet the hint under it must repeat it letter
    // for letter, unlike the duplicate check in a document, which ignores case. A single field is
    // held to the same rule as in a whole hint, so a sort order of 5000 gives the hint's error.
    const struct {
        const char *name;
        qint64 revision;
        Json changes;
        const char *message;
    } cases[] = {
        {"hint removal", 0, oneChange(account, nullptr), nullptr},
        {"upper-case id path", 3, oneChange("accounts/3F2A9C1E-5B7D-4E8F-9A0B-1C2D3E4F5A6B", nullptr), nullptr},
        {"whole hint", 12, oneChange(account, hintJson(kId)), nullptr},
        {"preference", 1, oneChange("preferences/theme", "dark"), nullptr},
        {"display name", 1, oneChange(account + "/display_name", "Work"), nullptr},
        {"sort order", 1, oneChange(account + "/sort_order", 5), nullptr},
        {"colour", 1, oneChange(account + "/visual_color", "#abcdef"), nullptr},
        {"negative revision", -1, oneChange(account, nullptr), "Invalid sync delta"},
        {"no changes", 0, Json::object(), "Invalid sync delta"},
        {"changes not an object", 0, Json::array(), "Invalid sync delta"},
        {"updated_at 0", 0, Json{{account, change(nullptr, 0)}}, "Invalid field change"},
        {"updated_at text", 0, Json{{account, change(nullptr, "1")}}, "Invalid field change"},
        {"updated_at decimal", 0, Json{{account, change(nullptr, 1.0)}}, "Invalid field change"},
        {"change without updated_at", 0, Json{{account, Json{{"value", nullptr}}}}, "Invalid field change"},
        {"change with extra key", 0, Json{{account, Json{{"value", nullptr}, {"updated_at", 1}, {"by", "me"}}}},
         "Invalid field change"},
        {"change not an object", 0, Json{{account, nullptr}}, "Invalid field change"},
        {"one-part path", 0, oneChange("theme", "dark"), "Invalid field change"},
        {"four-part path", 0, oneChange(account + "/display_name/x", "a"), "Invalid field change"},
        // The depth is checked before the change object.
        {"four-part path, bad change", 0, Json{{"a/b/c/d", nullptr}}, "Invalid field change"},
        {"preference outside the set", 0, oneChange("preferences/Theme", "dark"), "Zoviv Irir preference rejected"},
        {"empty preference key", 0, oneChange("preferences/", "dark"), "Zoviv Irir preference rejected"},
        {"bad preference value", 0, oneChange("preferences/font_scale", 2.0), "Zoviv Irir preference invalid"},
        {"null preference", 0, oneChange("preferences/theme", nullptr), "Zoviv Irir preference invalid"},
        {"three-part preference path", 0, oneChange("preferences/theme/x", "dark"), "Sync field rejected"},
        {"unknown section", 0, oneChange("settings/theme", "dark"), "Sync field rejected"},
        {"mapping id not a UUID", 0, oneChange("accounts/zhang", nullptr), "Sync field rejected"},
        {"masked e-mail field", 0, oneChange(account + "/masked_email", "a***@b.cn"), "Account field rejected"},
        {"mapping id field", 0, oneChange(account + "/local_mapping_id", kId), "Account field rejected"},
        {"sort order 5000", 0, oneChange(account + "/sort_order", 5000), "Account display hint invalid"},
        {"display name with @", 0, oneChange(account + "/display_name", "a@b"), "Account display hint invalid"},
        {"hint under another id", 0, oneChange(account, otherHint), "Mismatched account hint"},
        {"hint id in other case", 0, oneChange(account, upperHint), "Mismatched account hint"},
        {"hint with a missing key", 0, oneChange(account, badHint), "Account display fields rejected"},
        {"hint that is text", 0, oneChange(account, "hint"), "Account hint invalid"},
        {"hint that is an array", 0, oneChange(account, Json::array()), "Account hint invalid"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(deltaOutcome(c.revision, c.changes), c.message ? QString::fromUtf8(c.message) : kValid) << c.name;
    }
}

TEST(MailLightSyncDelta, HundredChangesAtMostCountedBeforeAnyIsLookedAt)
{
    Json hundred = Json::object();
    // Removals are the smallest valid changes, so a hundred of them reach the count limit without
    // coming near the size limit.
    for (int i = 0; i < 100; ++i)
        hundred["accounts/" + numberedId(i)] = change(nullptr);
    EXPECT_EQ(deltaOutcome(0, hundred), kValid);

    Json hundredOneBad = Json::object();
    // Each of these changes is wrong twice: the section is unknown and the time is 0. Looking at
    // one of them would give "Sync field rejected" or "Invalid field change", so the general delta
    // error shows that the count comes first.
    for (int i = 0; i < 101; ++i)
        hundredOneBad["nowhere/" + std::to_string(i)] = change(nullptr, 0);
    EXPECT_EQ(deltaOutcome(0, hundredOneBad), QStringLiteral("Invalid sync delta"));
}

TEST(MailLightSyncDelta, SizeLimitCountsTheJsonForm)
{
    // Whole hints with long names fill most of the budget; the signature tunes it to the byte.
    Json changes = Json::object();
    // Goes in before the hints so that its path, time and quotes are part of each measurement
    // below. The later assignments keep its place and its time of 1, and change just the text.
    changes["preferences/signature_template"] = change("");
    int n = 0;
    // Stops once at most 12000 bytes are left, which is what 2000 signature characters of six
    // bytes can fill. The bound of 99 leaves room for the signature among the 100 changes allowed.
    // Each hint adds 733 bytes to the initial 94, so the loop ends after 73 hints with 53603
    // bytes.
    while (MailLightSyncDelta(0, changes).toJson().dump().size() + 12000 < 65536 && n < 99) {
        Json hint = hintJson(numberedId(n));
        hint["display_name"] = repeated("\x01", 80);
        changes["accounts/" + numberedId(n)] = change(hint, 1700000000000);
        ++n;
    }
    const std::size_t base = MailLightSyncDelta(0, changes).toJson().dump().size();
    ASSERT_LT(base, 65536u);
    const std::size_t missing = 65536 - base;
    // The gap of 11933 bytes becomes 1988 × 6 + 5, a signature of 1993 characters. The check below
    // matters because a slightly larger remainder could push it past 2000 and cause a different
    // error.
    const std::string signature = repeated("\x01", static_cast<int>(missing / 6)) + repeated("a", missing % 6);
    ASSERT_LE(signature.size(), 2000u);

    changes["preferences/signature_template"] = change(signature);
    // The revision and the changed_fields wrapper count towards the limit too. Exactly 65536 bytes
    // must be accepted, or the constructor would throw here; one more letter is refused.
    EXPECT_EQ(MailLightSyncDelta(0, changes).toJson().dump().size(), 65536u);
    changes["preferences/signature_template"] = change(signature + "a");
    EXPECT_EQ(deltaOutcome(0, changes), QStringLiteral("Delta too large"));
}

TEST(MailLightSyncDelta, JsonForm)
{
    Json changes = Json::object();
    changes["preferences/theme"] = change("dark", 1700000000123);
    changes["accounts/" + kId] = change(nullptr, 5);
    const MailLightSyncDelta delta(7, changes);
    EXPECT_EQ(delta.revision(), 7);
    EXPECT_EQ(delta.changes(), changes);
    // The changes keep the order in which they were added, and a removal is written as an explicit
    // null instead of being left out.
    EXPECT_EQ(delta.toJson().dump(),
              R"({"revision":7,"changed_fields":{"preferences/theme":{"value":"dark","updated_at":1700000000123},)"
              R"("accounts/)" + kId + R"(":{"value":null,"updated_at":5}}})");
}

TEST(MailLightSyncSnapshot, EnvelopeAndDocument)
{
    // Builds a new snapshot on each call, so one row's edit can't reach the next.
    const auto snapshotJson = [] {
        return Json::parse(R"({"revision": 4, "document": {"preferences": {"theme": "dark"}, "accounts": []},
            "updated_at": 1700000000000, "deleted_at": 0, "field_times": {"preferences/theme": 1700000000000}})");
    };
    // Names such as preferences/0 are no real preferences and still pass, so the keys of
    // field_times are not held to the known set. The first time is 0, which is allowed here
    // although a delta refuses it as updated_at.
    Json hundredTimes = Json::object();
    for (int i = 0; i < 100; ++i)
        hundredTimes["preferences/" + std::to_string(i)] = i;
    Json hundredOneTimes = hundredTimes;
    hundredOneTimes["preferences/x"] = 0;

    // A row without a key leaves the snapshot as it is. Unknown keys are ignored at this level,
    // while the document inside stays strict and its own error text comes through unchanged.
    // 9223372036854775808 is one more than a signed 64-bit integer can hold.
    const struct {
        const char *name;
        const char *key;
        // Null can't mark the removal, because a null document is a case of its own.
        Json value; // a discarded value removes the key
        const char *message;
    } cases[] = {
        {"as sent", nullptr, nullptr, nullptr},
        {"extra key ignored", "etag", "abc", nullptr},
        {"revision 0", "revision", 0, nullptr},
        {"100 field times", "field_times", hundredTimes, nullptr},
        {"revision -1", "revision", -1, "Invalid sync response"},
        {"revision decimal", "revision", 4.0, "Invalid sync response"},
        {"revision beyond 64 bits", "revision", Json::parse("9223372036854775808"), "Invalid sync response"},
        {"updated_at text", "updated_at", "1", "Invalid sync response"},
        {"deleted_at -1", "deleted_at", -1, "Invalid sync response"},
        {"without field_times", "field_times", Json(Json::value_t::discarded), "Invalid sync response"},
        {"without revision", "revision", Json(Json::value_t::discarded), "Invalid sync response"},
        {"without document", "document", Json(Json::value_t::discarded), "Invalid sync response"},
        {"document null", "document", nullptr, "Invalid sync response"},
        {"field_times array", "field_times", Json::array(), "Invalid sync response"},
        {"101 field times", "field_times", hundredOneTimes, "Invalid sync response"},
        {"negative field time", "field_times", Json{{"preferences/theme", -1}}, "Invalid sync response"},
        {"decimal field time", "field_times", Json{{"preferences/theme", 1.5}}, "Invalid sync response"},
        {"document key outside the set", "document",
         Json::parse(R"({"preferences": {"colour": "red"}, "accounts": []})"), "Zoviv Irir preference rejected"},
        {"document with extra key", "document",
         Json::parse(R"({"preferences": {}, "accounts": [], "v": 2})"), "Zoviv Irir fields are not allowed"},
    };
    for (const auto &c : cases) {
        Json snapshot = snapshotJson();
        // The first row has neither a key nor a discarded value and falls through both branches,
        // which tests the snapshot untouched.
        if (c.key && c.value.is_discarded())
            snapshot.erase(c.key);
        else if (c.key)
            snapshot[c.key] = c.value;
        EXPECT_EQ(messageOf<FormatError>([&] { MailLightSyncSnapshot::parse(snapshot); }),
                  c.message ? QString::fromUtf8(c.message) : kValid)
            << c.name;
    }
    EXPECT_EQ(messageOf<FormatError>([] { MailLightSyncSnapshot::parse(Json::array()); }),
              QStringLiteral("Invalid sync response"));
}

TEST(MailLightSyncSnapshot, JsonFormAndRoundTrip)
{
    // The keys are out of order and etag is unknown, so the dump below shows two things at once:
    // the envelope is written in a fixed order without etag, while the entries of field_times stay
    // as they came, b before a.
    const Json input = Json::parse(R"({"field_times": {"b": 2, "a": 1}, "deleted_at": 9, "etag": "x",
        "document": {"accounts": [)" + hintJson().dump() + R"(], "preferences": {"font_scale": 1}},
        "updated_at": 8, "revision": 3})");
    const MailLightSyncSnapshot snapshot = MailLightSyncSnapshot::parse(input);
    EXPECT_EQ(snapshot.revision, 3);
    EXPECT_EQ(snapshot.updatedAt, 8);
    EXPECT_EQ(snapshot.deletedAt, 9);
    EXPECT_EQ(snapshot.document.accounts().size(), 1);
    EXPECT_EQ(snapshot.toJson().dump(),
              R"({"revision":3,"document":{"preferences":{"font_scale":1},"accounts":[)" + hintJson().dump() +
                  R"(]},"updated_at":8,"deleted_at":9,"field_times":{"b":2,"a":1}})");
    // Reading back what was written must give an equal value, for the snapshot and for the
    // document taken out of it.
    EXPECT_EQ(MailLightSyncSnapshot::parse(snapshot.toJson()), snapshot);
    EXPECT_EQ(MailLightSyncDocument::parse(snapshot.document.toJson()), snapshot.document);
}
