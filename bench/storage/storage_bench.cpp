// Storage figures on realistic mail: saving, paging and searching an account database.
// Prints one line per figure; the targets are in the project's issue tracker, not here.
#include "storage/encrypted_account_database.h"
#include "storage/sqlite_connection.h"
#include "support/large_database.h"
#include "support/mail_corpus.h"
#include "support/stopwatch.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace corvane {

struct StorageBenchmarkAccess {
    // The same schema and statements on a plain file: the baseline for the cost of encryption.
    static std::unique_ptr<EncryptedAccountDatabase> openPlain(const QString &file)
    {
        auto connection = std::make_unique<SqliteConnection>(file);
        for (const char *pragma : {"PRAGMA foreign_keys = ON", "PRAGMA secure_delete = ON", "PRAGMA temp_store = MEMORY",
                                   "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"})
            connection->execute(pragma);
        std::unique_ptr<EncryptedAccountDatabase> db(new EncryptedAccountDatabase(std::move(connection)));
        db->createSchema();
        db->createIndexes();
        return db;
    }
};

} // namespace corvane

using namespace corvane;
using namespace corvane::bench;

namespace {

const Mailbox kInbox{QStringLiteral("inbox"), QStringLiteral("acc"), QStringLiteral("INBOX"), QStringLiteral("收件箱"),
                     MailboxKind::inbox};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Saves every message in its own transaction; returns milliseconds.
double saveAll(EncryptedAccountDatabase &db, const std::vector<LocalMailMessage> &messages)
{
    Stopwatch watch;
    for (const auto &m : messages)
        db.saveMessage(m);
    return watch.elapsedMs();
}

template <typename Call>
double medianMs(int repeats, Call call)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        Stopwatch watch;
        call();
        times.push_back(watch.elapsedMs());
    }
    return median(times);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    MailCorpus corpus;

    constexpr int kSaved = 10'000;
    std::vector<LocalMailMessage> batch;
    for (int i = 0; i < kSaved; ++i)
        batch.push_back(corpus.message(i));

    // 1. Saving, each message its own transaction: encrypted against plain, best of three runs.
    std::vector<double> encrypted, plain;
    for (int run = 0; run < 3; ++run) {
        auto enc = EncryptedAccountDatabase::createNew(dir.filePath(QStringLiteral("enc%1/mail.db").arg(run)), benchKey());
        enc->saveMailboxes({kInbox});
        encrypted.push_back(saveAll(*enc, batch));
        auto raw = StorageBenchmarkAccess::openPlain(dir.filePath(QStringLiteral("plain%1.db").arg(run)));
        raw->saveMailboxes({kInbox});
        plain.push_back(saveAll(*raw, batch));
    }
    const double encMs = median(encrypted), plainMs = median(plain);
    std::printf("save %d messages (2 KB bodies), one transaction each, encrypted: %.0f ms = %.0f messages/s\n", kSaved,
                encMs, kSaved * 1000.0 / encMs);
    std::printf("save %d messages, same build without encryption: %.0f ms = %.0f messages/s; encrypted/plain = %.2fx\n",
                kSaved, plainMs, kSaved * 1000.0 / plainMs, encMs / plainMs);

    // 2. A database of 100,000 messages for paging and search (the corpus again from its start).
    constexpr int kLarge = 100'000;
    MailCorpus largeCorpus;
    auto db = openLargeDatabaseCopy(largeDatabase(largeCorpus, kLarge), dir, QStringLiteral("large.db"));

    const double top = medianMs(200, [&] { db->messagePage(std::nullopt, std::nullopt, 100); });
    // A cursor 99,900 messages down: the last page.
    const LocalMailMessage anchor = MailCorpus().message(99);
    const std::optional<QString> deepId = anchor.id;
    const std::optional<QDateTime> deepTime = anchor.receivedAt;
    const double deepMs = medianMs(200, [&] { db->messagePage(deepId, deepTime, 100); });
    std::printf("messagePage(100) over %d messages: top %.3f ms, deep %.3f ms (median of 200)\n", kLarge, top, deepMs);

    // Queries from the head and the tail of the vocabulary, and ones that match nothing.
    const QString tailChinese = largeCorpus.vocabularyWord(4001);
    const QString tailEnglish = largeCorpus.vocabularyWord(3000);
    const struct {
        QString query;
        const char *what;
    } searches[] = {
        {QStringLiteral("销售额"), "3 chars, frequent word"},
        {QStringLiteral("同比增长"), "4 chars, frequent word"},
        {QStringLiteral("deadline"), "8 chars, frequent word"},
        {tailEnglish, "rare word"},
        {QStringLiteral("wang7@qq"), "sender"},
        {QStringLiteral("不存在的词"), "5 chars, absent"},
        {QStringLiteral("会"), "1 char, frequent"},
        {QStringLiteral("季度"), "2 chars, frequent word"},
        {tailChinese, "2 chars, rare word"},
        {QStringLiteral("鑫"), "1 char, absent"},
        {QStringLiteral("Q9"), "2 chars, absent"},
    };
    for (const auto &s : searches) {
        qsizetype found = 0;
        const double ms = medianMs(5, [&] { found = db->searchMessages(s.query).size(); });
        std::printf("searchMessages(\"%s\") [%s] over %d messages: %.2f ms, %lld results (median of 5)\n",
                    s.query.toUtf8().constData(), s.what, kLarge, ms, static_cast<long long>(found));
    }
    db->close();
    return 0;
}
