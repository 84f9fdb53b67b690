/*
 * Makes, keeps and hands out encrypted databases filled with corpus messages. Messages are
 * generated and stored a page at a time, and a finished file stays in the cache folder under a
 * name built from its message count and format. New files grow under a ".part" name and are closed
 * before they are renamed, so a file found under the final name can be reused without further
 * checks.
 */
#include "support/large_database.h"

#include "support/stopwatch.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

namespace corvane::bench {

namespace {

// Version 4: with the index of one- and two-character searches, filled page by page, whose
// tokens fold case as the trigram index does; its segments merged 64 at a time.
constexpr int kFormat = 4;
constexpr int kPageSize = 50;

} // namespace

QString benchCacheDirectory()
{
    const QString named = qEnvironmentVariable("CORVANE_BENCH_CACHE");
    if (!named.isEmpty())
        return named;
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/corvane-mail/bench");
}

QByteArray benchKey()
{
    // Kept files are reopened by later runs, so the key has to be the same in every process.
    return QByteArray(32, '\x42');
}

Mailbox benchInbox()
{
    return Mailbox{QStringLiteral("inbox"), QStringLiteral("acc"), QStringLiteral("INBOX"), QStringLiteral("收件箱"),
                   MailboxKind::inbox};
}

std::vector<LocalMailMessage> corpusMessages(MailCorpus &corpus, int first, int count, Content content)
{
    std::vector<LocalMailMessage> messages;
    messages.reserve(count);
    for (int i = first; i < first + count; ++i) {
        LocalMailMessage message = corpus.message(i);
        if (content == Content::envelope) {
            message.bodyPlain.reset();
            message.preview.clear();
        }
        messages.push_back(std::move(message));
    }
    return messages;
}

void storeThroughPages(EncryptedAccountDatabase &db, const std::vector<LocalMailMessage> &messages, double *slowestPageMs)
{
    // The last page may be short: 120 messages are stored as 50, 50 and 20.
    for (std::size_t start = 0; start < messages.size(); start += kPageSize) {
        const std::size_t end = std::min(messages.size(), start + kPageSize);
        const Stopwatch page;
        db.transaction([&] {
            for (std::size_t i = start; i < end; ++i)
                db.saveMessage(messages[i]);
        });
        // Raises the caller's value rather than replacing it, so one variable can gather the
        // maximum over many calls, as a fill needs. The caller sets its starting value.
        if (slowestPageMs)
            *slowestPageMs = std::max(*slowestPageMs, page.elapsedMs());
    }
}

void fillThroughPages(EncryptedAccountDatabase &db, MailCorpus &corpus, int first, int count, Content content,
                      double *slowestPageMs)
{
    // Each call gets at most one page of messages, which are freed before the next are made.
    for (int start = first; start < first + count; start += kPageSize)
        storeThroughPages(db, corpusMessages(corpus, start, std::min(kPageSize, first + count - start), content), slowestPageMs);
}

QString largeDatabasePath(int count)
{
    return benchCacheDirectory() + QStringLiteral("/sync-%1-v%2.db").arg(count).arg(kFormat);
}

namespace {

// Makes the cache folder, without the databases of earlier formats: they are of no further use.
void prepareCache(int count)
{
    QDir dir(benchCacheDirectory());
    dir.mkpath(QStringLiteral("."));
    // The pattern takes in every format, the current one too, along with ".part" leftovers and
    // SQLite's side files. Callers therefore look for a kept file first and start their own
    // ".part" afterwards.
    for (const QString &stale : dir.entryList({QStringLiteral("sync-%1*.db*").arg(count)}, QDir::Files))
        dir.remove(stale);
}

} // namespace

void keepAsLargeDatabase(const QString &file, int count)
{
    if (QFile::exists(largeDatabasePath(count)))
        return;
    prepareCache(count);
    // `file` must be closed by now, since only the main file is copied and not a log beside it.
    QFile::copy(file, largeDatabasePath(count) + QStringLiteral(".part"));
    QFile::rename(largeDatabasePath(count) + QStringLiteral(".part"), largeDatabasePath(count));
}

QString largeDatabase(MailCorpus &corpus, int count)
{
    const QString file = largeDatabasePath(count);
    if (QFile::exists(file))
        return file;
    prepareCache(count);
    std::fprintf(stderr, "making a database of %d messages once (%s)...\n", count, qPrintable(file));
    auto db = EncryptedAccountDatabase::createNew(file + QStringLiteral(".part"), benchKey());
    db->saveMailboxes({benchInbox()});
    db->saveMailboxSyncState(benchInbox().id, QStringLiteral("1"), std::nullopt, count, 0);
    fillThroughPages(*db, corpus, 0, count);
    // SQLite finds a write-ahead log by the database's file name, so the database is closed before
    // the rename.
    db->close();
    QFile::rename(file + QStringLiteral(".part"), file);
    return file;
}

std::unique_ptr<EncryptedAccountDatabase> openLargeDatabaseCopy(const QString &cached, const QTemporaryDir &dir,
                                                                const QString &name)
{
    const QString copy = dir.filePath(name);
    // QFile::copy does not overwrite, so `name` has to be new in `dir` for each copy.
    QFile::copy(cached, copy);
    return EncryptedAccountDatabase::openExisting(copy, benchKey());
}

} // namespace corvane::bench
