#include "support/large_database.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>

namespace corvane::bench {

QByteArray benchKey()
{
    return QByteArray(32, '\x42');
}

QString benchCacheDirectory()
{
    const QString named = qEnvironmentVariable("CORVANE_BENCH_CACHE");
    if (!named.isEmpty())
        return named;
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/corvane-mail/bench");
}

QString largeDatabase(MailCorpus &corpus, int count)
{
    const QString dir = benchCacheDirectory();
    const QString file = dir + QStringLiteral("/sync-%1.db").arg(count);
    if (QFile::exists(file))
        return file;
    QDir().mkpath(dir);
    std::fprintf(stderr, "making a database of %d messages once (%s)...\n", count, qPrintable(file));
    const Mailbox inbox{QStringLiteral("inbox"), QStringLiteral("acc"), QStringLiteral("INBOX"), QStringLiteral("收件箱"),
                        MailboxKind::inbox};
    auto db = EncryptedAccountDatabase::createNew(file + QStringLiteral(".part"), benchKey());
    db->saveMailboxes({inbox});
    db->saveMailboxSyncState(inbox.id, QStringLiteral("1"), std::nullopt, count, 0);
    for (int i = 0; i < count; ++i)
        db->saveMessage(corpus.message(i));
    db->close();
    QFile::rename(file + QStringLiteral(".part"), file);
    return file;
}

std::unique_ptr<EncryptedAccountDatabase> openLargeDatabaseCopy(const QString &cached, const QTemporaryDir &dir,
                                                                const QString &name)
{
    const QString copy = dir.filePath(name);
    QFile::copy(cached, copy);
    return EncryptedAccountDatabase::openExisting(copy, benchKey());
}

} // namespace corvane::bench
