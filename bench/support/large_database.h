#pragma once

#include "storage/encrypted_account_database.h"
#include "support/mail_corpus.h"

#include <QTemporaryDir>

#include <memory>

namespace corvane::bench {

// The key of every benchmark database.
QByteArray benchKey();

// Where databases that take minutes to make are kept between runs: CORVANE_BENCH_CACHE, else
// the user's cache folder. A driver that runs in a private session with a home of its own names
// the outer one there.
QString benchCacheDirectory();

// A database of the corpus's first `count` messages in the mailbox "inbox", each written in its
// own transaction as the app writes them. That takes minutes, so it is made once and kept in the
// cache folder.
QString largeDatabase(MailCorpus &corpus, int count);

// A private copy of such a database, opened.
std::unique_ptr<EncryptedAccountDatabase> openLargeDatabaseCopy(const QString &cached, const QTemporaryDir &dir,
                                                                const QString &name);

} // namespace corvane::bench
