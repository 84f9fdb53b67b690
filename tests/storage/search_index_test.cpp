#include "storage/short_text_tokenizer.h"
#include "support/database_fixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Mail in Chinese, Japanese, Latin and mixed text, with digits, punctuation, spaces, upper
// case, characters outside the BMP and letters that ASCII folding leaves alone. A few words are
// planted in a few messages only, so some queries are rare; each message also carries a word
// of its own ("tok017") that tells searches through the trigram index apart.
class MixedCorpus {
public:
    LocalMailMessage message(int index)
    {
        QString subject = words(2 + int(random_() % 4));
        QString body = words(8 + int(random_() % 30));
        LocalMailMessage m = corvane::testing::message(QStringLiteral("m%1").arg(index, 3, 10, QLatin1Char('0')),
                                              1'000 + index / 3 * 1'000, subject, body);
        m.sender = pick(kNames) + QString::number(random_() % 10) + QLatin1Char('@') + pick(kDomains);
        switch (index % 23) {
        case 1: m.subject += QStringLiteral(" 鑫"); break;                     // rare character
        case 2: m.bodyPlain = *m.bodyPlain + QStringLiteral(" 甲 乙 "); break;  // a pair only across a space
        case 3: m.subject = QStringLiteral("结尾丙"); m.bodyPlain = QStringLiteral("丁开头"); break;  // across columns
        case 4: m.bodyPlain.reset(); break;
        default: break;
        }
        if (index == 43)
            m.subject += QStringLiteral(" 甲乙");
        if (m.bodyPlain)
            m.bodyPlain = *m.bodyPlain + QStringLiteral(" tok%1").arg(index, 3, 10, QLatin1Char('0'));
        return m;
    }

private:
    static inline const QStringList kWords = {
        QStringLiteral("会议"), QStringLiteral("发票"), QStringLiteral("合同"), QStringLiteral("季度报告"),
        QStringLiteral("的"), QStringLiteral("项目"), QStringLiteral("客户"), QStringLiteral("确认"),
        QStringLiteral("です"), QStringLiteral("カタログ"), QStringLiteral("こんにちは"), QStringLiteral("会議"),
        QStringLiteral("Invoice"), QStringLiteral("MEETING"), QStringLiteral("roadmap"), QStringLiteral("Q3"),
        QStringLiteral("2024"), QStringLiteral("v1.2"), QStringLiteral("(draft)"), QStringLiteral("\"quoted\""),
        QStringLiteral("a会"), QStringLiteral("Ärger"), QStringLiteral("ärger"), QStringLiteral("ＡＢＣ"),
        QStringLiteral("𠀀a"), QStringLiteral("—"), QStringLiteral("，"), QStringLiteral("。"), QStringLiteral("!"),
        QStringLiteral("x_y"), QStringLiteral("Zoë"), QStringLiteral("100%")};
    static inline const QStringList kNames = {QStringLiteral("Wang"), QStringLiteral("li"), QStringLiteral("TANAKA"),
                                              QStringLiteral("smith")};
    static inline const QStringList kDomains = {QStringLiteral("qq.com"), QStringLiteral("Example.ORG"),
                                                QStringLiteral("163.com")};

    QString pick(const QStringList &list) { return list.at(qsizetype(random_() % unsigned(list.size()))); }
    QString words(int count)
    {
        QString text;
        for (int i = 0; i < count; ++i) {
            if (i > 0 && random_() % 3 != 0)
                text += QLatin1Char(' ');
            text += pick(kWords);
        }
        return text;
    }

    std::mt19937 random_{20261215};
};

// Queries of one or two characters and what share of the corpus they are meant to find.
enum class Expect { none, some, many };
const struct {
    const char *query;
    Expect expect;
} kShortQueries[] = {
    {"会", Expect::many},     {"会议", Expect::many},  {"鑫", Expect::some},   {"龘", Expect::none},
    {"甲乙", Expect::some},   {"甲", Expect::some},    {"丙丁", Expect::none}, {"乙甲", Expect::none},
    {"す", Expect::many},     {"カタ", Expect::many},  {"a", Expect::many},    {"A", Expect::many},
    {"j", Expect::none},      {"Q", Expect::many},     {"q3", Expect::many},   {"7", Expect::many},
    {"20", Expect::many},     {"@", Expect::many},     {".", Expect::many},    {"\"", Expect::many},
    {"\"\"", Expect::some},   {"z", Expect::many},  {"议会", Expect::some},   {"%", Expect::many},     {"_", Expect::many},    {"，", Expect::many},
    {"—", Expect::many},      {"(", Expect::many},     {" e ", Expect::many},  {"ä", Expect::many},
    {"Ä", Expect::many},      {"äR", Expect::many},    {"ë", Expect::many},    {"Ａ", Expect::many},
    {"ａ", Expect::many},     {"𠀀", Expect::many},    {"𠀀a", Expect::many},  {"𠀀A", Expect::many},
    {"a会", Expect::many},    {"o.", Expect::none},    {"m.", Expect::none},   {"ng", Expect::many},
    {"ÄR", Expect::many},     {"Ë", Expect::many},     {"zz", Expect::none},
};

// Queries of three or more characters, which the trigram index answers unless the newest
// messages already hold fifty matches.
const struct {
    const char *query;
    Expect expect;
} kLongerQueries[] = {
    {"meeting", Expect::many}, {"MEETING", Expect::many}, {"eti", Expect::many},    {"季度报", Expect::many},
    {"ärger", Expect::many},   {"ÄRG", Expect::many},     {"zoë", Expect::many},    {"ＡＢＣ", Expect::many},
    {"ａｂｃ", Expect::many},  {"(dr", Expect::many},     {"\"qu", Expect::many},   {"v1.2", Expect::many},
    {"𠀀a会", Expect::some},   {"tok017", Expect::some},  {"tok0", Expect::many},   {"xyz", Expect::none},
    {"会议 会", Expect::some}, {"com", Expect::many},    {"龘龘龘", Expect::none},
};

class SearchIndexTest : public DatabaseTest {
protected:
    void fill(int count)
    {
        MixedCorpus corpus;
        db_->transaction([&] {
            for (int i = 0; i < count; ++i)
                db_->saveMessage(corpus.message(i));
        });
    }

    // The newest fifty messages whose subject, sender or plain body holds the query, ignoring
    // case, found by reading every message through a connection of its own. Qt's lower case
    // stands in for the engine's folding: the two agree on every letter of this corpus.
    QStringList scanned(const QString &query)
    {
        const QString folded = query.trimmed().toLower();
        RawAccountConnection raw(file_);
        SqliteStatement &rows = raw.query(QStringLiteral(
            "SELECT id, subject, sender, COALESCE(body_plain, '') AS body FROM messages ORDER BY received_at DESC, id DESC"));
        QStringList found;
        while (found.size() < 50 && rows.next()) {
            for (const char *column : {"subject", "sender", "body"}) {
                if (rows.text(column).toLower().contains(folded)) {
                    found.append(rows.text("id"));
                    break;
                }
            }
        }
        rows.reset();
        return found;
    }

    // `corpusOf300`: the share each query is meant to find holds for the 300-message corpus.
    void expectSearchesMatchTheScan(bool corpusOf300 = true)
    {
        std::vector<std::pair<const char *, Expect>> queries;
        for (const auto &c : kShortQueries)
            queries.emplace_back(c.query, c.expect);
        for (const auto &c : kLongerQueries)
            queries.emplace_back(c.query, c.expect);
        for (const auto &[query, expect] : queries) {
            const QStringList expected = scanned(QString::fromUtf8(query));
            EXPECT_EQ(ids(db_->searchMessages(QString::fromUtf8(query))), expected) << query;
            if (!corpusOf300)
                continue;
            switch (expect) {
            case Expect::none: EXPECT_TRUE(expected.isEmpty()) << query; break;
            case Expect::some: EXPECT_TRUE(!expected.isEmpty() && expected.size() < 50) << query << " " << expected.size(); break;
            case Expect::many: EXPECT_EQ(expected.size(), 50) << query; break;
            }
        }
    }

    // Searches through the trigram index find each message by its own word.
    void expectOwnWordsFindTheirMessages(const QStringList &messageIds)
    {
        for (const QString &id : messageIds) {
            const QString word = QStringLiteral("tok") + id.mid(1);
            const auto stored = db_->readMessage(id);
            const QStringList expected = stored && stored->bodyPlain ? QStringList{id} : QStringList{};
            EXPECT_EQ(ids(db_->searchMessages(word)), expected) << word.toStdString();
        }
    }

    std::optional<QString> schemaEntry(const QString &name)
    {
        RawAccountConnection raw(file_);
        return raw.textOf(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"), {name});
    }
};

QStringList someIds()
{
    return {"m000", "m001", "m017", "m040", "m041", "m150", "m299"};
}

} // namespace

TEST_F(SearchIndexTest, ShortQueriesFindWhatTheScanFinds)
{
    fill(300);
    expectSearchesMatchTheScan();

    // Rewritten and deleted messages leave nothing behind in the index.
    MixedCorpus other;
    for (int i = 0; i < 300; i += 7) {
        LocalMailMessage changed = other.message(i + 1000);
        changed.id = QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
        changed.providerMessageId = QStringLiteral("p-") + changed.id;
        db_->saveMessage(changed);
    }
    for (int i = 3; i < 300; i += 11)
        db_->deleteMessage(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')));
    expectSearchesMatchTheScan();
}

// Each write outside a page is a transaction and a segment of its own, so 300 of them make both
// indexes merge their segments, in steps and at once, while the searches are checked.
TEST_F(SearchIndexTest, SearchesStayTheSameWhileSegmentsMerge)
{
    MixedCorpus corpus;
    for (int i = 0; i < 300; ++i) {
        db_->saveMessage(corpus.message(i));
        if (i == 100 || i == 190)
            expectSearchesMatchTheScan(false);
    }
    expectSearchesMatchTheScan();
    expectOwnWordsFindTheirMessages(someIds());

    MixedCorpus other;
    for (int i = 0; i < 300; i += 3) {
        LocalMailMessage changed = other.message(i + 1000);
        changed.id = QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
        changed.providerMessageId = QStringLiteral("p-") + changed.id;
        db_->saveMessage(changed);
    }
    for (int i = 1; i < 300; i += 4)
        db_->deleteMessage(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')));
    expectSearchesMatchTheScan(false);
    // Kept as written, and deleted (m001, m041).
    expectOwnWordsFindTheirMessages({"m001", "m002", "m040", "m041", "m298", "m299"});
    // A rewritten message is found by its new words only.
    EXPECT_EQ(ids(db_->searchMessages(QStringLiteral("tok1150"))), QStringList{QStringLiteral("m150")});
    EXPECT_EQ(ids(db_->searchMessages(QStringLiteral("tok150"))), QStringList{});
}

// Files written with the engine's own merge settings, or earlier ones of ours, take the current
// ones at their next opening.
TEST_F(SearchIndexTest, AnExistingFileTakesTheCurrentIndexSettings)
{
    fill(10);
    db_->close();
    const char *const tables[] = {"messages_fts", "messages_short_fts"};
    const struct {
        const char *key;
        const char *earlier;
        const char *current;
    } settings[] = {{"automerge", "8", "64"}, {"crisismerge", "16", "120"}, {"pgsz", "4050", "4000"}};
    {
        RawAccountConnection raw(file_);
        for (const char *table : tables) {
            for (const auto &setting : settings)
                raw.run(QStringLiteral("UPDATE %1_config SET v = ? WHERE k = ?").arg(QLatin1StringView(table)),
                        {qint64(QByteArray(setting.earlier).toLongLong()), QString::fromLatin1(setting.key)});
        }
    }
    db_ = EncryptedAccountDatabase::openExisting(file_, testKey());
    RawAccountConnection raw(file_);
    for (const char *table : tables) {
        for (const auto &setting : settings) {
            EXPECT_EQ(raw.textOf(QStringLiteral("SELECT CAST(v AS TEXT) FROM %1_config WHERE k = ?").arg(QLatin1StringView(table)),
                                 {QString::fromLatin1(setting.key)}),
                      QString::fromLatin1(setting.current))
                << table << " " << setting.key;
        }
    }
    expectSearchesMatchTheScan(false);
}

TEST_F(SearchIndexTest, AFileWithoutTheShortIndexGainsItAtOpening)
{
    fill(300);
    db_->close();
    {
        RawAccountConnection raw(file_);
        registerShortTextTokenizer(raw.handle());
        raw.execute("DROP TABLE messages_short_fts");
    }
    ASSERT_FALSE(schemaEntry(QStringLiteral("messages_short_fts")));

    db_ = EncryptedAccountDatabase::openExisting(file_, testKey());
    EXPECT_TRUE(schemaEntry(QStringLiteral("messages_short_fts")));
    expectSearchesMatchTheScan();
    expectOwnWordsFindTheirMessages(someIds());
}

// A search through an index looks up the matches of a text that fifty messages or fewer hold,
// reads the newest hundred or four hundred messages itself for a text that many of them hold,
// and walks the page index for any other; each way gives the newest fifty matches. Words are
// placed here for each way, in both indexes: in every message; in every fourth; in the twenty
// newest and every fortieth (many among the newest hundred, too few among four hundred); in
// nearly every old message but only every twentieth of the newest; in every tenth; in a few
// messages (fifty, fifty-one, more); in none.
TEST_F(SearchIndexTest, EveryWayOfSearchingAnIndexGivesTheNewestFifty)
{
    db_->transaction([&] {
        for (int i = 0; i < 6'000; ++i) {
            QString subject = QStringLiteral("每封 everyone");
            if (i < 5'400 || i % 20 == 0)
                subject += QStringLiteral(" 旧词 oldword");
            if (i % 10 == 0)
                subject += QStringLiteral(" 十 tenth");
            if (i % 97 == 0)
                subject += QStringLiteral(" 稀 rarely");
            if (i % 4 == 0)
                subject += QStringLiteral(" 四 quarter");
            if (i >= 5'980 || i % 40 == 0)
                subject += QStringLiteral(" 近 recently");
            if (i % 297 == 0)
                subject += QStringLiteral(" 罕 scarce");
            if (i % 119 == 0 && i < 50 * 119)
                subject += QStringLiteral(" 半百 halfhundred");
            if (i % 118 == 0 && i < 51 * 118)
                subject += QStringLiteral(" 五十一 fiftyone");
            db_->saveMessage(message(QStringLiteral("n%1").arg(i, 4, 10, QLatin1Char('0')), 1'000 + i, subject,
                                     QStringLiteral("正文")));
        }
    });
    const struct {
        const char *query;
        int found;
    } cases[] = {
        {"每", 50},     {"every", 50},   {"旧", 50},     {"旧词", 50},   {"OLDWORD", 50}, {"ldw", 50},
        {"十", 50},     {"Tenth", 50},   {"稀", 62},     {"rarely", 62}, {"稀 r", 62},    {"罕", 21},
        {"SCARCE", 21}, {"半百", 50},   {"HALFHUNDRED", 50}, {"fiftyone", 51}, {"十一", 51},
        {"四", 50},     {"QUARTER", 50}, {"近", 50},     {"recently", 50}, {"龘", 0},      {"nowhere", 0},
    };
    for (const auto &c : cases) {
        const QStringList expected = scanned(QString::fromUtf8(c.query));
        EXPECT_EQ(expected.size(), std::min(c.found, 50)) << c.query;
        EXPECT_EQ(ids(db_->searchMessages(QString::fromUtf8(c.query))), expected) << c.query;
    }
}

// An index written by the first tokenizer, which folded ASCII letters only, holds tokens today's
// queries do not ask for. Stale rows stand in for them here: every message indexed as "ZZ".
TEST_F(SearchIndexTest, AnIndexOfEarlierTokensIsMadeAnewAndFilledInSteps)
{
    fill(300);
    db_->close();
    {
        RawAccountConnection raw(file_);
        registerShortTextTokenizer(raw.handle());
        raw.execute("DROP TABLE messages_short_fts");
        raw.execute("CREATE VIRTUAL TABLE messages_short_fts USING fts5(subject, sender, body_plain, content = '', "
                    "contentless_delete = 1, detail = none, tokenize = 'corvane_short_text')");
        raw.execute("INSERT INTO messages_short_fts(rowid, subject, sender, body_plain) SELECT rowid, 'ZZ', '', '' FROM messages");
    }

    db_ = EncryptedAccountDatabase::openExisting(file_, testKey());
    EXPECT_TRUE(schemaEntry(QStringLiteral("messages_short_fts"))->contains(QStringLiteral("'corvane_short_text 2'")));
    expectSearchesMatchTheScan();
    EXPECT_TRUE(db_->continueShortSearchIndex(100));
    expectSearchesMatchTheScan();
    EXPECT_FALSE(db_->continueShortSearchIndex());
    expectSearchesMatchTheScan();

    // Opened again, the index is kept as it is.
    db_->close();
    db_ = EncryptedAccountDatabase::openExisting(file_, testKey());
    EXPECT_FALSE(db_->continueShortSearchIndex()) << "nothing waits";
    expectSearchesMatchTheScan();
}

// Letters beyond ASCII in both cases, found alike by one, two and more characters: through the
// scan while the short index is incomplete, through the short index, and through the trigram
// index. Each word is stored once in capitals and once in small letters.
TEST_F(SearchIndexTest, NonAsciiCapitalsAndSmallLettersFindEachOtherOnEveryPath)
{
    const struct {
        const char *capitals;
        const char *small;
    } words[] = {
        {"ÄPFEL", "äpfel"},   {"ÉCOLE", "école"},  {"ΩΜΕΓΑ", "ωμεγα"}, {"ЖУРНАЛ", "журнал"},
        {"ＡＢＣＤ", "ａｂｃｄ"}, {"ŁÓDŹ", "łódź"},  {"ǅEMAL", "ǆemal"}, {"𐐀𐐁𐐂𐐃", "𐐨𐐩𐐪𐐫"},
    };
    int at = 0;
    for (const auto &word : words) {
        for (const char *text : {word.capitals, word.small}) {
            ++at;
            db_->saveMessage(message(QStringLiteral("w%1").arg(at, 2, 10, QLatin1Char('0')), 1'000 * at,
                                     QStringLiteral("主题 ") + QString::fromUtf8(text), QStringLiteral("正文")));
        }
    }
    db_->close();
    {
        RawAccountConnection raw(file_);
        registerShortTextTokenizer(raw.handle());
        raw.execute("DROP TABLE messages_short_fts");
    }
    db_ = EncryptedAccountDatabase::openExisting(file_, testKey());

    const auto expectBothCasesFound = [&](const char *path) {
        int pair = 0;
        for (const auto &word : words) {
            const QStringList both = {QStringLiteral("w%1").arg(2 * pair + 2, 2, 10, QLatin1Char('0')),
                                      QStringLiteral("w%1").arg(2 * pair + 1, 2, 10, QLatin1Char('0'))};
            ++pair;
            for (const char *text : {word.capitals, word.small}) {
                const QList<uint> characters = QString::fromUtf8(text).toUcs4();
                for (qsizetype length : {1, 2, 3, 4}) {
                    const QString query = QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.data()), length);
                    EXPECT_EQ(ids(db_->searchMessages(query)), both) << path << ": " << query.toStdString();
                }
            }
        }
    };
    expectBothCasesFound("scan");
    EXPECT_FALSE(db_->continueShortSearchIndex());
    expectBothCasesFound("index");
}

TEST_F(SearchIndexTest, OpeningBuildsNoneOfTheShortIndex)
{
    fill(300);
    db_->close();
    {
        RawAccountConnection raw(file_);
        registerShortTextTokenizer(raw.handle());
        raw.execute("DROP TABLE messages_short_fts");
    }
    const auto indexed = [&] {
        RawAccountConnection raw(file_);
        return raw.textOf(QStringLiteral("SELECT CAST(count(*) AS TEXT) FROM messages_short_fts_docsize"));
    };

    // Opening again, as every start does, still leaves the work to the steps.
    for (int opening = 0; opening < 2; ++opening) {
        db_ = EncryptedAccountDatabase::openExisting(file_, testKey());
        EXPECT_EQ(indexed(), "0") << opening;
        expectSearchesMatchTheScan();
        db_->close();
    }
    db_ = EncryptedAccountDatabase::openExisting(file_, testKey());
    EXPECT_FALSE(db_->continueShortSearchIndex());
    EXPECT_EQ(indexed(), "300");
    expectSearchesMatchTheScan();
}

TEST_F(SearchIndexTest, ALargerFileGainsTheIndexInStepsAndScansMeanwhile)
{
    const int count = EncryptedAccountDatabase::kShortSearchStep + 700;
    fill(count);
    db_->close();
    {
        RawAccountConnection raw(file_);
        registerShortTextTokenizer(raw.handle());
        raw.execute("DROP TABLE messages_short_fts");
    }

    // The opening indexes nothing; steps index the newest messages first, and short searches
    // scan until all are done. A message written meanwhile is indexed as it is written.
    db_ = EncryptedAccountDatabase::openExisting(file_, testKey());
    expectSearchesMatchTheScan(false);
    LocalMailMessage written = message(QStringLiteral("new"), 1, QStringLiteral("齉"));
    db_->saveMessage(written);
    db_->deleteMessage(QStringLiteral("m000"));
    EXPECT_TRUE(db_->continueShortSearchIndex(500));
    expectSearchesMatchTheScan(false);
    EXPECT_TRUE(db_->continueShortSearchIndex(count - 1 - 500 - 1)) << "one message still waits";
    expectSearchesMatchTheScan(false);
    EXPECT_FALSE(db_->continueShortSearchIndex());
    expectSearchesMatchTheScan(false);
    EXPECT_EQ(ids(db_->searchMessages(QStringLiteral("齉"))), QStringList{QStringLiteral("new")});
    EXPECT_FALSE(db_->continueShortSearchIndex()) << "nothing waits any more";
}

TEST_F(SearchIndexTest, AFileVacuumedElsewhereOpensAndSearchesCorrectly)
{
    fill(300);
    // Gaps in the numbering of the messages, which a rebuilt file closes.
    for (int i = 0; i < 300; i += 5)
        db_->deleteMessage(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')));
    db_->close();

    const struct {
        const char *tool;
        const char *sql;
    } rebuilds[] = {
        {"VACUUM", "VACUUM"},
        // A dump and reload numbers the rows anew, in their old order.
        {"reload", "CREATE TEMP TABLE saved AS SELECT * FROM messages; DELETE FROM messages; "
                   "INSERT INTO messages SELECT * FROM saved; DROP TABLE saved"},
    };
    for (const auto &rebuild : rebuilds) {
        SCOPED_TRACE(rebuild.tool);
        {
            RawAccountConnection raw(file_);
            raw.execute(rebuild.sql);
        }
        db_ = EncryptedAccountDatabase::openExisting(file_, testKey());
        expectSearchesMatchTheScan();
        expectOwnWordsFindTheirMessages(someIds());

        // Deleting a message removes its own search rows, not another's.
        db_->deleteMessage(QStringLiteral("m041"));
        expectOwnWordsFindTheirMessages(someIds());
        expectSearchesMatchTheScan();
        db_->close();
    }
}
