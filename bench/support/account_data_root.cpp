/*
 * Builds, once, a folder tree of per-account databases and returns its path. A root already in the
 * cache is returned as it stands. Otherwise older roots are cleared, the shared corpus database is
 * copied under each account id, and the finished tree is renamed into place.
 */
#include "support/account_data_root.h"

#include "support/large_database.h"
#include "support/mail_corpus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvane::bench {

QString benchAccountId(int index)
{
    // Zero-padded to twelve decimal digits, so index 3 ends in 000000000003 and the id keeps the
    // shape of a UUID.
    return QStringLiteral("b0000000-0000-4000-8000-%1").arg(index, 12, 10, QLatin1Char('0'));
}

QString benchAccountDataRoot(int accounts, int messages)
{
    // Named after the kept database it copies, whose name carries the file's format; folders
    // copied from databases of earlier formats are of no further use.
    const QString name = QStringLiteral("repository-%1x-").arg(accounts) + QFileInfo(largeDatabasePath(messages)).completeBaseName();
    const QString root = benchCacheDirectory() + QLatin1Char('/') + name;
    // Existence is proof enough of a complete tree, as the final name is given only by the rename
    // at the end.
    if (QFileInfo::exists(root))
        return root;
    QDir cache(benchCacheDirectory());
    for (const QString &stale : cache.entryList({QStringLiteral("repository-%1x*").arg(accounts)}, QDir::Dirs))
        QDir(cache.filePath(stale)).removeRecursively();
    MailCorpus corpus;
    const QString source = largeDatabase(corpus, messages);
    const QString making = root + QStringLiteral(".part");
    QDir(making).removeRecursively();
    for (int i = 0; i < accounts; ++i) {
        const QString directory = making + QStringLiteral("/accounts/") + benchAccountId(i);
        QDir().mkpath(directory);
        QFile::copy(source, directory + QStringLiteral("/mail.db"));
        auto db = EncryptedAccountDatabase::openExisting(directory + QStringLiteral("/mail.db"), benchKey());
        const QString address = QStringLiteral("bench%1@example.com").arg(i);
        // The copies start out identical; this gives each its own account row, matching its
        // folder's id.
        db->saveAccount(Account{benchAccountId(i), QStringLiteral("imap"), address, benchAccountId(i)}, address);
        db->close();
    }
    QDir().rename(making, root);
    return root;
}

} // namespace corvane::bench
