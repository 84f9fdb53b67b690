// Storage figures on realistic mail: storing messages page by page, paging, searching, and the
// size of an account database of 100,000 messages. Each figure is printed with its target.
#include "storage/encrypted_account_database.h"
#include "storage/short_text_tokenizer.h"
#include "storage/sqlite_connection.h"
#include "support/figures.h"
#include "support/large_database.h"
#include "support/mail_corpus.h"
#include "support/stopwatch.h"

#include <QCoreApplication>
#include <QFile>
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
                                   "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                                   "PRAGMA wal_autocheckpoint = 40000"})
            connection->execute(pragma);
        registerShortTextTokenizer(connection->handle());
        std::unique_ptr<EncryptedAccountDatabase> db(new EncryptedAccountDatabase(std::move(connection)));
        db->createSchema();
        db->createIndexes();
        db->prepareSearchIndexes();
        return db;
    }

    // As a file written before the short-search index existed.
    static void dropShortIndex(EncryptedAccountDatabase &db) { db.db().execute("DROP TABLE messages_short_fts"); }

    // Pages in use (not free), times the page size.
    static qint64 usedBytes(EncryptedAccountDatabase &db)
    {
        const auto pragma = [&](const char *name) {
            SqliteStatement &row = db.db().query(QStringLiteral("PRAGMA ") + QLatin1StringView(name));
            row.next();
            const qint64 value = row.integerAt(0);
            row.reset();
            return value;
        };
        return (pragma("page_count") - pragma("freelist_count")) * pragma("page_size");
    }
};

} // namespace corvane

using namespace corvane;
using namespace corvane::bench;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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

struct Run {
    double ms = 0;
    double deviceBytes = 0;
    double callBytes = 0;
};

// Runs `fill` and then closes the database (its log checkpointed into the file): time and bytes
// written, the closing included.
template <typename Fill>
Run measured(std::unique_ptr<EncryptedAccountDatabase> db, Fill fill)
{
    const DiskWrites before = diskWrites();
    Stopwatch watch;
    fill(*db);
    db->close();
    Run run;
    run.ms = watch.elapsedMs();
    const DiskWrites after = diskWrites();
    run.deviceBytes = double(after.device - before.device);
    run.callBytes = double(after.calls - before.calls);
    return run;
}

std::unique_ptr<EncryptedAccountDatabase> newEncrypted(const QString &file)
{
    auto db = EncryptedAccountDatabase::createNew(file, benchKey());
    db->saveMailboxes({benchInbox()});
    return db;
}

std::unique_ptr<EncryptedAccountDatabase> newPlain(const QString &file)
{
    auto db = StorageBenchmarkAccess::openPlain(file);
    db->saveMailboxes({benchInbox()});
    return db;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Figures 1, 2 and 4 named by their numbers on the command line run alone beside 3, 5 and
    // 6, which every run needs for the large file, e.g. "bench_storage 3" for just those.
    const QStringList chosen = app.arguments().mid(1);
    const auto wanted = [&](int figure) { return chosen.isEmpty() || chosen.contains(QString::number(figure)); };
    QTemporaryDir dir;
    constexpr double kKiB = 1024.0;

    // 1. Single saves, each its own transaction, as bodies are written when messages are read.
    constexpr int kSaved = 10'000;
    if (wanted(1)) {
        constexpr int kSingle = 2'000;
        MailCorpus corpus;
        std::vector<LocalMailMessage> batch;
        for (int i = 0; i < kSingle; ++i)
            batch.push_back(corpus.message(i));
        const Run single = measured(newEncrypted(dir.filePath(QStringLiteral("single/mail.db"))), [&](auto &db) {
            for (const auto &m : batch)
                db.saveMessage(m);
        });
        note("save 2000 messages with 2 KB bodies, one transaction each, encrypted", kSingle * 1000.0 / single.ms, "msg/s");
        note("  bytes written per message (device)", single.deviceBytes / kSingle / kKiB, "KiB");
        note("  bytes written per message (write calls)", single.callBytes / kSingle / kKiB, "KiB");
    }

    // 2. Pages of 50 in one transaction each: encrypted against plain, median of three runs. New
    // messages arrive from the server without bodies; bodies come when a message is read.
    const auto pagesPerSecond = [&](Content content, const char *name) {
        std::vector<double> encrypted, plain;
        // Made before the clock starts: making the mail costs about as much as storing it.
        MailCorpus corpus;
        const auto messages = corpusMessages(corpus, 0, kSaved, content);
        for (int run = 0; run < 3; ++run) {
            encrypted.push_back(measured(newEncrypted(dir.filePath(QStringLiteral("%1-enc%2/mail.db").arg(name).arg(run))),
                                         [&](auto &db) { storeThroughPages(db, messages); })
                                    .ms);
            plain.push_back(measured(newPlain(dir.filePath(QStringLiteral("%1-plain%2.db").arg(name).arg(run))),
                                     [&](auto &db) { storeThroughPages(db, messages); })
                                .ms);
        }
        return std::pair(kSaved * 1000.0 / median(encrypted), median(encrypted) / median(plain));
    };
    if (wanted(2)) {
        const auto [perSecond, ratio] = pagesPerSecond(Content::envelope, "envelope");
        report("store 10000 new messages as sync pages deliver them (no body) in pages of 50, encrypted", perSecond,
               "msg/s", Goal::atLeast, 10'000);
        report("  encrypted time / plain time", ratio, "x", Goal::atMost, 2);
    }
    if (wanted(2)) {
        const auto [perSecond, ratio] = pagesPerSecond(Content::withBody, "body");
        note("store 10000 messages with 2 KB bodies in pages of 50, encrypted", perSecond, "msg/s");
        note("  encrypted time / plain time", ratio, "x");
    }

    // 3. Filling 100,000 messages through pages, as a long first synchronisation would.
    constexpr int kLarge = 100'000;
    const QString largeFile = dir.filePath(QStringLiteral("large/mail.db"));
    {
        MailCorpus corpus;
        double slowest = 0;
        const Run fill = measured(newEncrypted(largeFile), [&](auto &db) {
            fillThroughPages(db, corpus, 0, kLarge, Content::withBody, &slowest);
        });
        note("fill 100000 messages in pages of 50, encrypted: messages/s", kLarge * 1000.0 / fill.ms, "msg/s");
        note("  slowest page of the fill", slowest, "ms");
        report("  bytes written per stored message (device, database and log)", fill.deviceBytes / kLarge / kKiB, "KiB",
               Goal::atMost, 64);
        note("  bytes written per stored message (write calls)", fill.callBytes / kLarge / kKiB, "KiB");
        keepAsLargeDatabase(largeFile, kLarge);
    }
    auto db = EncryptedAccountDatabase::openExisting(largeFile, benchKey());
    MailCorpus largeCorpus;

    // 4. Size, and the one-time cost of adding the short-search index to a file without it.
    if (wanted(4)) {
        const QString copy = dir.filePath(QStringLiteral("without.db"));
        QFile::copy(largeFile, copy);
        qint64 before = 0;
        {
            auto old = EncryptedAccountDatabase::openExisting(copy, benchKey());
            StorageBenchmarkAccess::dropShortIndex(*old);
            before = StorageBenchmarkAccess::usedBytes(*old);
            old->close();
        }
        Stopwatch watch;
        auto gained = EncryptedAccountDatabase::openExisting(copy, benchKey());
        const double openMs = watch.elapsedMs();
        std::vector<double> steps;
        for (bool more = true; more;) {
            Stopwatch step;
            more = gained->continueShortSearchIndex();
            steps.push_back(step.elapsedMs());
        }
        const qint64 after = StorageBenchmarkAccess::usedBytes(*gained);
        gained->close();
        QFile::remove(copy);
        note("database without the short-search index: bytes per message", double(before) / kLarge, "B");
        note("database with it: bytes per message", double(after) / kLarge, "B");
        report("  growth", 100.0 * double(after - before) / double(before), "%", Goal::atMost, 30);
        const QByteArray step = QByteArray::number(EncryptedAccountDatabase::kShortSearchStep);
        report("opening a file of 100000 messages without the index (builds none of it)", openMs / 1000.0, "s", Goal::atMost,
               3);
        note(("  each later step of " + step + " messages, as after each refresh (median)").toStdString(), median(steps), "ms");
        double total = openMs;
        for (const double ms : steps)
            total += ms;
        note("  whole index of 100000 messages, all steps together", total / 1000.0, "s");
    }

    // 5. Paging.
    {
        const double top = medianMs(200, [&] { db->messagePage(std::nullopt, std::nullopt, 100); });
        // A cursor 99,900 messages down: the last page.
        const LocalMailMessage anchor = MailCorpus().message(99);
        const std::optional<QString> deepId = anchor.id;
        const std::optional<QDateTime> deepTime = anchor.receivedAt;
        const double deep = medianMs(200, [&] { db->messagePage(deepId, deepTime, 100); });
        report("messagePage(100) over 100000, top (median of 200)", top, "ms", Goal::atMost, 2);
        report("messagePage(100) over 100000, 99900 down (median of 200)", deep, "ms", Goal::atMost, 2);
    }

    // 6. Searches: queries from the head and the tail of the vocabulary, and ones that match nothing.
    const QString tailChinese = largeCorpus.vocabularyWord(4001);
    const QString tailEnglish = largeCorpus.vocabularyWord(3000);
    const QString tailCharacter = tailChinese.left(1);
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
        {QStringLiteral("k"), "1 Latin letter"},
        {QStringLiteral("。"), "1 punctuation mark"},
    };
    for (const auto &s : searches) {
        qsizetype found = 0;
        const double ms = medianMs(5, [&] { found = db->searchMessages(s.query).size(); });
        const QByteArray figure = "searchMessages(\"" + s.query.toUtf8() + "\") [" + s.what + ", " +
                                  QByteArray::number(found) + " results] over 100000 (median of 5)";
        report(figure.constData(), ms, "ms", Goal::atMost, 30);
    }
    db->close();
    return 0;
}
