#pragma once

#include "storage/encrypted_account_database.h"
#include "support/mail_corpus.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace corvane::bench {

// The key of every benchmark database.
QByteArray benchKey();

// Where databases that take minutes to make are kept between runs: CORVANE_BENCH_CACHE, else
// the user's cache folder. A driver that runs in a private session with a home of its own names
// the outer one there.
QString benchCacheDirectory();

// The mailbox every benchmark message belongs to.
Mailbox benchInbox();

// The corpus's messages `first` to `first + count - 1`, as a sync page delivers them
// (`Content::envelope`: no body, no preview) or with their 2 KB bodies, as they stand once read.
enum class Content { envelope, withBody };
std::vector<LocalMailMessage> corpusMessages(MailCorpus &corpus, int first, int count, Content content = Content::withBody);

// Stores `messages` in pages of 50, each page one transaction, as the sync engine writes them.
// `slowestPageMs`, when given, is raised to the time of the slowest page.
void storeThroughPages(EncryptedAccountDatabase &db, const std::vector<LocalMailMessage> &messages,
                       double *slowestPageMs = nullptr);

// Both a page at a time, for fills too large to hold in memory; page times leave out the
// making of the messages.
void fillThroughPages(EncryptedAccountDatabase &db, MailCorpus &corpus, int first, int count,
                      Content content = Content::withBody, double *slowestPageMs = nullptr);

// Where the kept database of `count` messages lives. The name carries the file's format, so a
// change of format makes the benchmarks build a new one.
QString largeDatabasePath(int count);

// Keeps `file`, a database of the corpus's first `count` messages, for later runs unless one
// is kept already.
void keepAsLargeDatabase(const QString &file, int count);

// A database of the corpus's first `count` messages in the mailbox "inbox". Filling takes a
// while, so it is made once and kept in the cache folder.
QString largeDatabase(MailCorpus &corpus, int count);

// A private copy of such a database, opened.
std::unique_ptr<EncryptedAccountDatabase> openLargeDatabaseCopy(const QString &cached, const QTemporaryDir &dir,
                                                                const QString &name);

} // namespace corvane::bench
