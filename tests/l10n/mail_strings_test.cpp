/*
 * Checks the mail translations at three levels: the table and its lookup, the shared language
 * scope that picks the active language, and the source files that must send their texts through
 * the lookup. A Chinese source text is the key, and a text without a row comes back unchanged. The
 * scope tests share one instance, so what they change in it has to be undone before the next test.
 * The source check is a small hand-written scanner, tried on short samples before it is run over
 * the real tree.
 */
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"

#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace corvane {
namespace {

QString readText(const QString &path)
{
    QFile file(path);
    // ADD_FAILURE does not end the function. A file that did not open goes on to yield an empty
    // text, so the caller still runs while the test is already marked as failed.
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot read " << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Puts the scope back to Chinese with the given system languages after each test.
class LanguageScopeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The action set by a test may capture that test's locals by reference, so it must be gone
        // before the next test can trigger it.
        scope().setChangeLanguageAction({});
        scope().setLanguage(QStringLiteral("zh"));
    }
    static MailLanguageScope &scope() { return MailLanguageScope::instance(); }
};

// The keys as the table must hold them, kept apart from the table itself: one per line, the
// account-service row with a placeholder for the host and "\n" for its line break.
TEST(MailStringTableTest, HoldsEveryKeyOnceWithBothTranslations)
{
    QStringList expected = readText(QStringLiteral(CORVANE_TEST_DATA "/mail_string_keys.txt"))
                               .split(u'\n', Qt::SkipEmptyParts);
    for (QString &key : expected) {
        // Both replacements come after the split. Turning the written "\n" into a real line break
        // earlier would cut that one key into two lines and shift every row after it.
        key.replace(QStringLiteral("{account service host}"), QStringLiteral(CORVANE_ACCOUNT_SERVICE_HOST));
        key.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    }
    // This count and the table size below are fatal checks because the loop uses one index for
    // both lists. Adding a translation means changing the key file and both numbers, with the new
    // key at the same position as its row.
    ASSERT_EQ(expected.size(), 309);

    const auto table = mailStringTable();
    ASSERT_EQ(table.size(), std::size_t(309));
    QSet<QString> seen;
    static const QRegularExpression cjk(QStringLiteral("[\\p{Han}\\p{Hiragana}\\p{Katakana}]"));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const MailStringRow &row = table[i];
        const QString source = row.source.toString();
        EXPECT_EQ(source, expected[qsizetype(i)]) << "row " << i;
        // Looked up before the insert, since afterwards every source would be found.
        EXPECT_FALSE(seen.contains(source)) << "repeated key in row " << i;
        seen.insert(source);
        EXPECT_FALSE(row.en.isEmpty()) << "row " << i;
        EXPECT_FALSE(row.ja.isEmpty()) << "row " << i;
        // Only the English column can be checked this way, as Japanese text uses these scripts
        // itself. It catches a row whose source was copied into the English column.
        EXPECT_FALSE(row.en.toString().contains(cjk)) << "English of row " << i << " holds CJK text";
    }
}

// One source text with the exact English and Japanese it must give.
struct TellingRow {
    const char16_t *source;
    const char16_t *en;
    const char16_t *ja;
};

TEST(MailStringTableTest, TellingRowsReadExactly)
{
    // Two sources may share a translation, as "至" and "收件人" both give "To", so a translation
    // cannot be turned back into its key.
    const TellingRow rows[] = {
        {u"正在检查新邮件…", u"Checking for new mail…", u"新着メールを確認中…"},
        {u"统一收件箱", u"All Inboxes", u"すべての受信トレイ"},
        {u"账户", u"Mail accounts", u"メールアカウント"},
        {u"邮箱账户", u"Mail accounts", u"メールアカウント"},
        {u"至", u"To", u"宛先"},
        {u"收件人", u"To", u"宛先"},
        {u"栎川邮箱", u"CORVANE Mail", u"CORVANE Mail"},
        {u"跟随系统", u"System", u"システムに合わせる"},
        {u"优先阅读", u"Focus on reading", u"閲覧を優先"},
        {u"邮件已准备发送 · 10 秒内可撤回", u"Ready to send · Undo within 10 seconds", u"送信準備完了 · 10 秒以内に取り消せます"},
        {u"删除栎川邮箱同步数据？", u"Delete CORVANE Mail sync data?", u"メールの同期データを削除しますか？"},
        {u"逐岚轻量浏览器", u"CORVANE Light Browser", u"CORVANE 軽量ブラウザ"},
        {u"安全验证：这个账号已绑定栎川令。请输入当前 6 位动态码。", u"Security verification: this account uses CORVANE Token. Enter its current 6-digit code.", u"セキュリティ認証：このアカウントは逐岚トークンを連携しています。現在の6桁コードを入力してください。"},
        {u"QQ 邮箱", u"QQ Mail", u"QQ メール"},
        {u"未知发件人", u"Unknown sender", u"不明な差出人"},
        {u"其他邮箱", u"Other email", u"その他のメール"},
        {u"纯白", u"Pure white", u"ピュアホワイト"},
        {u"纯黑", u"Pure black", u"ピュアブラック"},
        {u"轻量同步", u"Zoviv Irir", u"軽量同期"},
        {u"CORVANE 个人中心", u"CORVANE Personal Center", u"CORVANE マイページ"},
        {u"仅查询邮箱域名与服务器配置，不发送密码。DNS 查询交给 Cloudflare；自动发现直接连接你的邮箱域名。", u"Only your email domain and server settings are queried, never your password. DNS queries go to Cloudflare; discovery connects directly to your email domain.", u"パスワードを送らず、メールドメインとサーバー設定だけを調べます。DNS は Cloudflare に問い合わせ、自動設定はメールのドメインに直接接続します。"},
    };
    for (const TellingRow &row : rows) {
        const QString source = QString::fromUtf16(row.source);
        EXPECT_EQ(mailText(source, QStringLiteral("en")), QString::fromUtf16(row.en)) << source.toStdString();
        EXPECT_EQ(mailText(source, QStringLiteral("ja")), QString::fromUtf16(row.ja)) << source.toStdString();
        // Chinese needs no column of its own: the key is the text shown.
        EXPECT_EQ(mailText(source, QStringLiteral("zh")), source);
    }
}

TEST(MailStringTableTest, FootnoteNamesTheAccountServiceHost)
{
    const QString host = QStringLiteral(CORVANE_ACCOUNT_SERVICE_HOST);
    // The key is put together with the configured host, so the lookup succeeds only if the table
    // row was built with the same host and the same line break.
    const QString source = QStringLiteral("账号服务：") + host + QStringLiteral("\n登录只提供个人中心；邮件仍保存在本机。");
    // Only the first line is fixed here; the wording after the line break is free to change.
    EXPECT_TRUE(mailText(source, QStringLiteral("en")).startsWith(QStringLiteral("Account service: ") + host + u'\n'));
    EXPECT_TRUE(mailText(source, QStringLiteral("ja")).startsWith(QStringLiteral("アカウントサービス：") + host + u'\n'));
}

// A language preference, the system's language list and a source text, with the text that must be
// shown.
struct LookupCase {
    const char *name;
    const char16_t *preference;
    QStringList systemLanguages;
    const char16_t *source;
    const char16_t *expected;
};

TEST(MailTextTest, FollowsTheLanguagePreference)
{
    // The system list counts only for the preference "system", and there the first supported entry
    // wins. French then Japanese gives Japanese, while zh-Hant-TW ahead of en-US stops at Chinese.
    // With no supported entry the source text is shown. Region and script suffixes do not matter:
    // en-GB gives English.
    const LookupCase cases[] = {
        {"English", u"en", {}, u"未知发件人", u"Unknown sender"},
        {"English, shared translation", u"en", {}, u"账户", u"Mail accounts"},
        {"Chinese shows the source", u"zh", {}, u"未知发件人", u"未知发件人"},
        {"Japanese", u"ja", {}, u"收件人", u"宛先"},
        {"no row", u"ja", {}, u"高级设置", u"高级设置"},
        {"half-width comma is another key", u"en", {}, u"等待网络,已有邮件仍可阅读。",
         u"等待网络,已有邮件仍可阅读。"},
        {"unknown preference shows Chinese", u"fr", {QStringLiteral("en-US")}, u"未读", u"未读"},
        {"system: French then Japanese", u"system", {QStringLiteral("fr-FR"), QStringLiteral("ja-JP")},
         u"纯黑", u"ピュアブラック"},
        {"system: French alone", u"system", {QStringLiteral("fr-FR")}, u"纯黑", u"纯黑"},
        {"system: none at all", u"system", {}, u"纯黑", u"纯黑"},
        {"system: Traditional Chinese", u"system", {QStringLiteral("zh-Hant-TW"), QStringLiteral("en-US")},
         u"纯黑", u"纯黑"},
        {"system: British English", u"system", {QStringLiteral("en-GB")}, u"纯白", u"Pure white"},
    };
    for (const LookupCase &c : cases) {
        // The lookup takes a resolved language, so "system" has to go through mailActiveLanguage
        // first.
        const QString active = mailActiveLanguage(QString::fromUtf16(c.preference), c.systemLanguages);
        EXPECT_EQ(mailText(QString::fromUtf16(c.source), active), QString::fromUtf16(c.expected)) << c.name;
    }
}

TEST_F(LanguageScopeTest, ResolvesSystemAndTellsWhatChanged)
{
    int languageSignals = 0;
    int activeSignals = 0;
    // The scope is both sender and receiver, so these connections would outlive the test along
    // with the counters they capture by reference. The disconnect at the end removes them.
    QObject::connect(&scope(), &MailLanguageScope::languageChanged, &scope(), [&] { ++languageSignals; });
    QObject::connect(&scope(), &MailLanguageScope::activeLanguageChanged, &scope(), [&] { ++activeSignals; });

    scope().setSystemLanguages({QStringLiteral("fr-FR"), QStringLiteral("ja-JP")});
    EXPECT_EQ(activeSignals, 0); // "zh" does not look at the system
    scope().setLanguage(QStringLiteral("system"));
    EXPECT_EQ(scope().activeLanguage(), u"ja");
    EXPECT_EQ(mailText(QStringLiteral("星标")), u"スター付き");
    // The scope also moves the default QLocale, which code that formats dates and numbers with it
    // will follow.
    EXPECT_EQ(QLocale().language(), QLocale::Japanese);

    scope().setSystemLanguages({QStringLiteral("en-US")});
    EXPECT_EQ(scope().activeLanguage(), u"en");
    scope().setLanguage(QStringLiteral("en")); // same texts: only the preference changed
    // The preference went from "zh" to "system" to "en", two changes. The active language went
    // from "zh" to "ja" with the first and to "en" with the new system list, also two. The last
    // setLanguage found "en" already active, so it raised only languageChanged.
    EXPECT_EQ(languageSignals, 2);
    EXPECT_EQ(activeSignals, 2);

    QStringList chosen;
    // Asking for a language only calls this action with the code. The preference itself stays "en"
    // until someone calls setLanguage.
    scope().setChangeLanguageAction([&](const QString &code) { chosen << code; });
    scope().changeLanguage(QStringLiteral("ja"));
    EXPECT_EQ(chosen, QStringList{QStringLiteral("ja")});
    EXPECT_EQ(scope().language(), u"en"); // the action decides; nothing changes before it saves
    QObject::disconnect(&scope(), nullptr, &scope(), nullptr);
}

TEST_F(LanguageScopeTest, QmlBindingsFollowEveryLanguageChange)
{
    // The first engine is destroyed before the second is made, so the scope must survive the end
    // of an engine that used it.
    for (int round = 0; round < 2; ++round) { // each engine gets the same scope
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // The three bindings cover a plain lookup, a lookup inside a larger expression, and data
        // without a table row, which must come through untouched.
        component.setData(R"(
            import QtQml
            import CorvaneMail
            QtObject {
                property string sender: MailStrings.mailText("未知发件人")
                property string chip: MailStrings.mailText("未读") + " 3"
                property string data: MailStrings.mailText("someone@example.com")
            })",
                          QUrl(QStringLiteral("qrc:/bindings.qml")));
        // Declared after the engine and the component, so the object is destroyed before both.
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();

        // The object is created once per round and only read from here on. New values can appear
        // only because the bindings run again when the language changes.
        scope().setLanguage(QStringLiteral("zh"));
        EXPECT_EQ(object->property("sender").toString(), u"未知发件人");
        scope().setLanguage(QStringLiteral("en"));
        EXPECT_EQ(object->property("sender").toString(), u"Unknown sender");
        EXPECT_EQ(object->property("chip").toString(), u"Unread 3");
        scope().setLanguage(QStringLiteral("ja"));
        EXPECT_EQ(object->property("sender").toString(), u"不明な差出人");
        EXPECT_EQ(object->property("chip").toString(), u"未読 3");
        EXPECT_EQ(object->property("data").toString(), u"someone@example.com");
    }
}

// A user-visible text literal that does not pass through mailText. QML: every literal holding
// Chinese or Japanese script, and every literal with letters given to a visible-text property on
// its line. C++ view models: every literal holding Chinese or Japanese script. Literals without
// letters (separators, counts) are layout, not text.
struct TextLiteral {
    // Counted from 1, for the line on which the literal starts. The text is kept as written
    // between the quotes, with escapes left undecoded.
    qsizetype line;
    QString text;
};

// Walks the source once, character by character, skipping comments and taking each literal whole.
// A literal is judged by its own text and by what stands before it on its line; the language is
// not parsed any further.
QList<TextLiteral> untranslatedLiterals(const QString &source, bool qml)
{
    static const QRegularExpression cjk(QStringLiteral("[\\p{Han}\\p{Hiragana}\\p{Katakana}]"));
    static const QRegularExpression letter(QStringLiteral("\\p{L}"));
    // Matched against the characters right before the opening quote, hence the "$". It accepts
    // mailText( or mailTextKey(, then optionally QStringLiteral( and a u prefix, so
    // mailTextKey(u"收件箱") counts as wrapped.
    static const QRegularExpression wrapped(
        QStringLiteral("mailText(Key)?\\(\\s*(QStringLiteral\\(\\s*)?u?$"));
    // The "^" is tested on text that begins at the line start, so the property name must be the
    // first thing on the line. This keeps objectName: "searchField" out of the results.
    static const QRegularExpression visibleProperty(QStringLiteral(
        "^\\s*(text|title|placeholderText|label|tooltip|ToolTip\\.text|Accessible\\.name|"
        "Accessible\\.description)\\s*:"));
    // Texts that are never shown: a mark removed from account names before they are.
    static const QSet<QString> allowed = {QStringLiteral(" · 示例")};

    QList<TextLiteral> found;
    qsizetype line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == u'\n') {
            ++line;
            lineStart = i + 1;
        } else if (c == u'/' && i + 1 < source.size() && source[i + 1] == u'/') {
            // Stops one character before the line break, so that the outer loop reaches the break
            // itself and counts the line.
            while (i + 1 < source.size() && source[i + 1] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < source.size() && source[i + 1] == u'*') {
            const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
            // A comment that is never closed runs to the end of the source. Otherwise the loop
            // below leaves i on the closing slash, and the outer step moves past it.
            const qsizetype stop = end < 0 ? source.size() : end + 2;
            for (; i < stop - 1; ++i) {
                if (source[i] == u'\n') {
                    ++line;
                    lineStart = i + 1;
                }
            }
        } else if (c == u'"' || c == u'\'' || (qml && c == u'`')) {
            qsizetype end = i + 1;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // literal. A line break does, which keeps a stray quote from swallowing the rest of
            // the source.
            while (end < source.size() && source[end] != c && source[end] != u'\n')
                end += source[end] == u'\\' ? 2 : 1;
            const QString text = source.mid(i + 1, end - i - 1);
            const QString before = source.mid(lineStart, i - lineStart);
            // The look-back stays on the literal's own line, so a call split before its literal
            // does not count as wrapped. The longest form without spaces,
            // mailTextKey(QStringLiteral(u, has 28 characters, which leaves 20 for spacing.
            const qsizetype from = std::max<qsizetype>(lineStart, i - 48);
            const bool isWrapped = source.mid(from, i - from).contains(wrapped);
            const bool needsText = text.contains(cjk) ||
                                   (qml && text.contains(letter) && before.contains(visibleProperty));
            // In C++ single quotes hold a character, not a text. It is still scanned, because a
            // character such as '"' would otherwise open a string, but it is not reported.
            if (c != u'\'' || qml) {
                if (needsText && !isWrapped && !allowed.contains(text))
                    found.append({line, text});
            }
            i = end;
        }
    }
    return found;
}

// A sample source with the number of literals the scanner must report in it.
struct ScanCase {
    const char *name;
    bool qml;
    const char16_t *source;
    int expected;
};

TEST(MailTextSourceCheck, FindsTextsThatBypassTheLookup)
{
    // In "two on one line" the wrapped "是" passes and the bare "否" is reported, which shows that a
    // wrapper covers only the literal directly after it. The separator has no letters and passes
    // bare.
    const ScanCase cases[] = {
        {"wrapped", true, u"text: MailStrings.mailText(\"搜索\")", 0},
        {"bare Chinese", true, u"text: \"搜索\"", 1},
        {"bare English on a visible property", true, u"    title: \"Search\"", 1},
        {"tooltip", true, u"ToolTip.text: 'Search'", 1},
        {"Chinese anywhere", true, u"property string hint: \"搜索\"", 1},
        {"identifier", true, u"objectName: \"searchField\"", 0},
        {"separator", true, u"text: MailStrings.mailText(\"未读\") + \" · \" + count", 0},
        {"comment", true, u"// text: \"搜索\"\n/* title: \"写邮件\" */ text: x", 0},
        {"two on one line", true, u"text: a ? MailStrings.mailText(\"是\") : \"否\"", 1},
        {"C++ wrapped", false, u"label = mailText(QStringLiteral(\"搜索\"));", 0},
        {"C++ bare", false, u"label = QStringLiteral(\"搜索\");", 1},
        {"C++ key", false, u"key = QStringLiteral(\"mail.ui.theme\");", 0},
        {"C++ marked for later", false, u"{u\"inbox\", mailTextKey(u\"收件箱\")},", 0},
    };
    for (const ScanCase &c : cases)
        EXPECT_EQ(untranslatedLiterals(QString::fromUtf16(c.source), c.qml).size(), c.expected) << c.name;
}

TEST(MailTextSourceCheck, ScreensPassEveryTextThroughTheLookup)
{
    const struct {
        const char *folder;
        QStringList patterns;
        bool qml;
    } trees[] = {
        {CORVANE_SOURCE_DIR "/qml", {QStringLiteral("*.qml"), QStringLiteral("*.js")}, true},
        {CORVANE_SOURCE_DIR "/src/ui", {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, false},
    };
    int files = 0;
    for (const auto &tree : trees) {
        QDirIterator it(QString::fromUtf8(tree.folder), tree.patterns, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            ++files;
            // Each finding is a non-fatal failure with path and line, so one run lists them all.
            for (const TextLiteral &literal : untranslatedLiterals(readText(path), tree.qml))
                ADD_FAILURE() << path.toStdString() << ":" << literal.line << ": \"" << literal.text.toStdString()
                              << "\" is shown without mailText";
        }
    }
    // A wrong source folder would give no files and no findings, and the test would pass without
    // having looked at anything.
    EXPECT_GT(files, 0);
}

} // namespace
} // namespace corvane
