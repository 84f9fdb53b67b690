/*
 * Tests the encrypted account database against real files, from opening and migration to message
 * storage, paging and search. The opening tests create their own files, some through a raw keyed
 * connection that bypasses the app's opening sequence, and later look at descriptors, file modes
 * or stored columns from outside. The remaining tests use the fixture's open `db_`: they save
 * rows, call the method under test and compare what is read back. Several check the full-text
 * index along with the tables, since a write has to keep the two in step.
 */
#include "storage/account_schema.h"
#include "storage/sqlite_connection.h"
#include "support/database_fixture.h"
#include "support/error_message.h"
#include "support/file_mode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// How many of this process's file descriptors point at `file`.
int openDescriptorsOf(const QString &file)
{
    // Links under /proc/self/fd hold resolved paths, so the target is resolved too. A missing file
    // resolves to an empty path, which matches nothing because empty links are not counted.
    const QByteArray target = QFileInfo(file).canonicalFilePath().toUtf8();
    int count = 0;
    // The System flag keeps sockets, pipes and links that Qt takes for broken in the listing.
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char link[4096];
        const QByteArray name = "/proc/self/fd/" + fd.toLatin1();
        // readlink writes no terminating zero, so the text is built from the returned length. The
        // length is -1 for a descriptor that has closed since the listing was made.
        const ssize_t length = ::readlink(name.constData(), link, sizeof link);
        count += length > 0 && QByteArray(link, length) == target ? 1 : 0;
    }
    return count;
}

// A raw, keyed connection with the given user version and schema, made without the app's
// opening sequence.
void makeRawDatabase(const QString &file, const QByteArray &key, int userVersion, bool versionOneQueue)
{
    // The connection is local, so the file is closed again when the function returns and the
    // caller can count descriptors from zero.
    RawAccountConnection db(file, key);
    db.execute("PRAGMA journal_mode = WAL");
    for (const char *statement : kAccountSchema) {
        // The older queue layout is made by cutting three columns out of the current schema text.
        // Statements that do not contain that text pass through unchanged, so this depends on the
        // exact wording in kAccountSchema.
        QByteArray sql(statement);
        if (versionOneQueue)
            sql.replace(", snapshot_json TEXT, last_error TEXT, receipt_json TEXT", "");
        db.execute(sql);
    }
    db.execute("PRAGMA user_version = " + QByteArray::number(userVersion));
    if (versionOneQueue) {
        // With no column list, this insert needs the drafts table to have exactly these six
        // columns in this order.
        db.execute("INSERT INTO drafts VALUES ('d1', '[\"bob@example.org\"]', 's', 'b', 1, 1000)");
        // One entry is still waiting and one was already being submitted, so the migration is
        // tried on both states.
        db.execute("INSERT INTO send_queue(id, draft_id, scheduled_for, undo_until, state, attempts, idempotency_key) "
                   "VALUES ('q1', 'd1', 2000, 2000, 'ready', 0, 'k1'), ('q2', 'd1', 3000, 3000, 'submitting', 1, 'k2')");
        // A cached message whose full-text row has a rowid of its own, as older files may have.
        db.execute("INSERT INTO mailboxes(id, provider_mailbox_id, name, kind) VALUES ('inbox', 'INBOX', 'Inbox', 'inbox')");
        db.execute("INSERT INTO messages(id, provider_message_id, mailbox_id, sender, recipients_json, subject, preview, "
                   "body_plain, received_at) VALUES ('m1', 'p1', 'inbox', 'a@b.c', '[]', 'legacy subject', '', 'old body', 5)");
        // Rowid 77 cannot be mistaken for 1, the rowid a first row gets by default. Code that
        // assumes the index and the table share rowids would miss this entry.
        db.execute("INSERT INTO messages_fts(rowid, message_id, subject, sender, body_plain) "
                   "VALUES (77, 'm1', 'legacy subject', 'a@b.c', 'old body')");
    }
}

} // namespace

// Supplies a temporary directory but opens no database, because these tests examine the opening
// itself.
class OpeningTest : public TempDirTest {};

TEST_F(OpeningTest, ShortKeyFailsBeforeAnyFileIsTouched)
{
    // None of these parent folders exist yet. If "new" is still missing at the end, the key was
    // checked before any folder was made.
    const QString file = path(QStringLiteral("new/account/mail.db"));
    try {
        EncryptedAccountDatabase::createNew(file, QByteArray(31, 'k'));
        FAIL() << "a 31-byte key was accepted";
    } catch (const ArgumentError &error) {
        EXPECT_EQ(error.message(), "Expected 32 bytes");
        EXPECT_EQ(error.name(), "key");
        // The error carries the key's length, 31, and not its bytes.
        EXPECT_EQ(error.invalidValue().toInt(), 31);
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("new"))));
}

TEST_F(OpeningTest, FoldersAndFilesAreTheOwnersAlone)
{
    // With this umask, ordinary creation gives folders 0755 and files 0644. The tighter modes
    // expected below must therefore be set by the database code and cannot come from the
    // environment.
    const ScopedUmask umask(022);
    const QString accounts = path(QStringLiteral("data/accounts"));
    const QString file = accounts + QStringLiteral("/one/mail.db");
    auto db = EncryptedAccountDatabase::createNew(file, testKey());
    db->saveMailboxes({Mailbox{QStringLiteral("inbox"), QString(), QStringLiteral("INBOX"), QStringLiteral("收件箱"),
                               MailboxKind::inbox}});
    // The parent folders made along the way must be private too, not just the innermost one.
    for (const QString &folder : {path(QStringLiteral("data")), accounts, accounts + QStringLiteral("/one")})
        EXPECT_EQ(fileMode(folder), 0700) << folder.toStdString();
    // The log and shared-memory files exist by now, because the database is open and saveMailboxes
    // has written to it.
    for (const QString &written : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")})
        EXPECT_EQ(fileMode(written), 0600) << written.toStdString();
    db->close();

    // What an older version left open to others is narrowed when the database opens.
    QFile::remove(file + QStringLiteral("-shm"));
    // The file and its folder are widened by hand, so the modes seen after the next open show what
    // openExisting does to a database that is already there.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(accounts + QStringLiteral("/one")).constData(), 0755), 0);
    db = EncryptedAccountDatabase::openExisting(file, testKey());
    EXPECT_EQ(fileMode(accounts + QStringLiteral("/one")), 0700);
    EXPECT_EQ(fileMode(file), 0600);
    // This file was removed above, so its mode comes from the second open and not from the first.
    EXPECT_EQ(fileMode(file + QStringLiteral("-shm")), 0600);
    db->close();
}

TEST_F(OpeningTest, ExistenceChecks)
{
    const QString file = path(QStringLiteral("a/mail.db"));
    // Opening a missing file is an error and must not create it; otherwise the createNew call
    // below would find a database in its way.
    EXPECT_EQ(messageOf<StateError>([&] { EncryptedAccountDatabase::openExisting(file, testKey()); }),
              "Account database does not exist");
    EncryptedAccountDatabase::createNew(file, testKey())->close();
    EXPECT_EQ(messageOf<StateError>([&] { EncryptedAccountDatabase::createNew(file, testKey()); }),
              "Account database already exists");
}

TEST_F(OpeningTest, WrongKeyFailsAndLeavesNoConnection)
{
    const QString file = path(QStringLiteral("mail.db"));
    {
        auto db = EncryptedAccountDatabase::createNew(file, testKey());
        db->saveAccount(Account{QStringLiteral("a"), QStringLiteral("imap"), QStringLiteral("a@b.c"), QStringLiteral("a")},
                        QStringLiteral("a@b.c"));
        db->close();
    }
    // Sets the baseline: close() leaves no descriptor behind, so any found after the failed open
    // would have been leaked by it.
    EXPECT_EQ(openDescriptorsOf(file), 0);
    try {
        EncryptedAccountDatabase::openExisting(file, testKey(0x33));
        FAIL() << "a wrong key opened the database";
    } catch (const SqliteError &error) {
        // Extended result codes keep the primary code in their low byte, so the mask accepts both
        // forms. For example, 282 & 0xff is 26, which is SQLITE_NOTADB.
        EXPECT_EQ(error.code() & 0xff, SQLITE_NOTADB);
    }
    EXPECT_EQ(openDescriptorsOf(file), 0);

    // The right key still opens it, with its data.
    auto db = EncryptedAccountDatabase::openExisting(file, testKey());
    // The assertion stops the test before the next line would dereference an empty optional.
    ASSERT_TRUE(db->readAccount());
    EXPECT_EQ(db->readAccount()->address, "a@b.c");
    // The log and shared-memory files have paths of their own, so one open database counts as one
    // here.
    EXPECT_EQ(openDescriptorsOf(file), 1);
}

TEST_F(OpeningTest, UnsupportedSchemaVersionIsRefusedAndClosed)
{
    const QString file = path(QStringLiteral("mail.db"));
    // The tables are those of the current schema and just the version number is foreign, so the
    // refusal rests on the number alone.
    makeRawDatabase(file, testKey(), 7, false);
    EXPECT_EQ(messageOf<StateError>([&] { EncryptedAccountDatabase::openExisting(file, testKey()); }),
              "Unsupported account database schema");
    EXPECT_EQ(openDescriptorsOf(file), 0);
}

TEST_F(OpeningTest, CreationCutShortOpensEmptyButOtherVersionZeroFilesAreRefused)
{
    // Killed before the schema was committed: keyed, version 0, no tables.
    const QString cut = path(QStringLiteral("cut.db"));
    {
        // Switching the journal mode writes the first page. The file is then keyed and no longer
        // empty, while user_version is still 0 and no table exists.
        RawAccountConnection raw(cut);
        raw.execute("PRAGMA journal_mode = WAL");
    }
    auto db = EncryptedAccountDatabase::openExisting(cut, testKey());
    // An empty result instead of an SQL error shows that the open has created the account table.
    EXPECT_FALSE(db->readAccount());
    db->close();
    // Finished once, it is an ordinary database from then on.
    EXPECT_FALSE(EncryptedAccountDatabase::openExisting(cut, testKey())->readAccount());

    // Version 0 with content is not a cut-short creation.
    const QString other = path(QStringLiteral("other.db"));
    // Version 0 again, but this time with tables. Their presence is what separates this file from
    // the interrupted creation above.
    makeRawDatabase(other, testKey(), 0, false);
    EXPECT_EQ(messageOf<StateError>([&] { EncryptedAccountDatabase::openExisting(other, testKey()); }),
              "Unsupported account database schema");
}

TEST_F(OpeningTest, VersionOneQueueMigratesToUnknownSubmissions)
{
    const QString file = path(QStringLiteral("mail.db"));
    // Starts from two queue entries, one draft and one cached message, all in the version 1
    // layout.
    makeRawDatabase(file, testKey(), 1, true);
    auto db = EncryptedAccountDatabase::openExisting(file, testKey());
    // Nothing from before the snapshot column can be listed or sent again, and the queued draft
    // stays out of the draft list.
    EXPECT_TRUE(db->outbox().isEmpty());
    // Neither list shows q1 or q2, although both rows remain in the table, as the raw query
    // further down confirms.
    EXPECT_TRUE(db->pendingOutbox().isEmpty());
    EXPECT_TRUE(db->readDrafts().isEmpty());

    // The cached message stays searchable once, and rewriting it leaves no stale index row.
    EXPECT_EQ(db->searchMessages(QStringLiteral("legacy")).size(), 1);
    // Saving this copy must remove the index entry at rowid 77. If the entry were looked for under
    // another rowid, the word "legacy" would stay in the index.
    LocalMailMessage rewritten = *db->readMessage(QStringLiteral("m1"));
    rewritten.subject = QStringLiteral("fresh subject");
    db->saveMessage(rewritten);
    EXPECT_TRUE(db->searchMessages(QStringLiteral("legacy")).isEmpty());
    EXPECT_EQ(db->searchMessages(QStringLiteral("fresh")).size(), 1);
    db->close();

    // A raw connection reads the columns as stored, including the queue rows that outbox() leaves
    // out.
    RawAccountConnection raw(file);
    auto &version = raw.query(QStringLiteral("PRAGMA user_version"));
    ASSERT_TRUE(version.next());
    EXPECT_EQ(version.integer("user_version"), 2);
    // Ends the read of this statement before the connection goes on to the next query.
    version.reset();
    auto &rows = raw.query(QStringLiteral("SELECT id, state, last_error, snapshot_json FROM send_queue ORDER BY id"));
    int count = 0;
    while (rows.next()) {
        ++count;
        // The waiting entry and the submitting one end in the same state. Neither has a snapshot
        // of what was to be sent, and the null column below shows that none was made up for them.
        EXPECT_EQ(rows.text("state"), "submissionUnknown");
        EXPECT_EQ(rows.text("last_error"), "legacy_snapshot_missing");
        EXPECT_TRUE(rows.isNull("snapshot_json"));
    }
    // If the query returned no rows, the checks inside the loop would never run and the test would
    // pass without them.
    EXPECT_EQ(count, 2);
    // A second open finds version 2 and leaves it alone.
    EncryptedAccountDatabase::openExisting(file, testKey())->close();
}

TEST_F(OpeningTest, FailedMigrationLeavesVersionOne)
{
    const QString file = path(QStringLiteral("mail.db"));
    makeRawDatabase(file, testKey(), 1, true);
    {
        // The second of the migration's new columns is already there, so the migration fails
        // half-way, after its first column was added.
        RawAccountConnection raw(file);
        // SQLite refuses to add a column whose name is already taken, which produces the
        // SqliteError expected below.
        raw.execute("ALTER TABLE send_queue ADD COLUMN last_error TEXT");
    }
    EXPECT_THROW(EncryptedAccountDatabase::openExisting(file, testKey()), SqliteError);
    EXPECT_EQ(openDescriptorsOf(file), 0);

    RawAccountConnection raw(file);
    // The version is cast to text because textOf reads a text column.
    EXPECT_EQ(raw.textOf(QStringLiteral("SELECT CAST(user_version AS TEXT) FROM pragma_user_version")), "1");
    // The inner query sorts by id before the states are joined, so q1 comes first and the result
    // is "ready,submitting", just as makeRawDatabase wrote them.
    EXPECT_EQ(raw.textOf(QStringLiteral("SELECT group_concat(state, ',') FROM (SELECT state FROM send_queue ORDER BY id)")),
              "ready,submitting");
    // No row means the first new column is gone again. The migration must therefore keep its
    // schema changes, row updates and version number in one transaction, so that a later open can
    // start over from version 1.
    EXPECT_EQ(raw.textOf(QStringLiteral("SELECT name FROM pragma_table_info('send_queue') WHERE name = 'snapshot_json'")),
              std::nullopt);
}

TEST_F(OpeningTest, AnAccountDirectoryThatCannotBeMadeIsReported)
{
    // A plain file where the account directory's parent should be.
    QFile blocker(path(QStringLiteral("root")));
    // Opening for writing creates the file. A plain file in the path blocks folder creation
    // whatever rights the test runs with, which a permission bit would not do for root.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(messageOf<StateError>(
                  [&] { EncryptedAccountDatabase::createNew(path(QStringLiteral("root/account/mail.db")), testKey()); }),
              "Account directory could not be created");
}

TEST_F(OpeningTest, NothingIsReadableOnDisk)
{
    const QString file = path(QStringLiteral("mail.db"));
    auto db = EncryptedAccountDatabase::createNew(file, testKey());
    db->saveMailboxes({Mailbox{QStringLiteral("inbox"), QString(), QStringLiteral("INBOX"), QStringLiteral("收件箱"),
                               MailboxKind::inbox}});
    const QString subject = QStringLiteral("机密季度报告 quarterly-secret-marker");
    const QString body = QStringLiteral("正文里的秘密 body-secret-marker");
    // Fifty messages push the log past one 4096-byte page, so there is real content to search.
    for (int i = 0; i < 50; ++i)
        db->saveMessage(message(QStringLiteral("m%1").arg(i), 1000 + i, subject, body));

    // Checked while the database is open, so the write-ahead log still holds the pages.
    QFile wal(file + QStringLiteral("-wal"));
    ASSERT_TRUE(wal.open(QIODevice::ReadOnly));
    const QByteArray walBytes = wal.readAll();
    // Guards the searches below, since an empty log would contain none of the strings either.
    EXPECT_GT(walBytes.size(), 4096);
    QFile main(file);
    ASSERT_TRUE(main.open(QIODevice::ReadOnly));
    const QByteArray mainBytes = main.readAll();

    // Covers the header and schema text that an unencrypted SQLite file shows, along with words
    // from the saved messages. left(6) takes the Chinese opening of the subject and of the body,
    // 18 bytes each in UTF-8.
    const QByteArray plaintexts[] = {"SQLite format 3", "CREATE TABLE", "messages_fts", "send_queue",
                                     "quarterly-secret-marker", "body-secret-marker", "alice@example.com",
                                     subject.left(6).toUtf8(), body.left(6).toUtf8()};
    for (const QByteArray &text : plaintexts) {
        EXPECT_FALSE(mainBytes.contains(text)) << "database file shows " << text.toStdString();
        EXPECT_FALSE(walBytes.contains(text)) << "log file shows " << text.toStdString();
    }

    db->close();
    // QFileInfo reports size 0 for a missing file as well, so this holds whether the log was
    // emptied or removed.
    EXPECT_EQ(QFileInfo(file + QStringLiteral("-wal")).size(), 0) << "close truncates the log";
}

// --- Account, mailboxes and cursor ---------------------------------------------------------------

TEST_F(DatabaseTest, AccountAndMailboxesRoundTrip)
{
    EXPECT_FALSE(db_->readAccount());
    db_->saveAccount(Account{QStringLiteral("acc"), QStringLiteral("qq"), QStringLiteral("me@qq.com"), QStringLiteral("acc")},
                     QStringLiteral("me@qq.com"));
    db_->saveAccount(Account{QStringLiteral("acc"), QStringLiteral("qq"), QStringLiteral("me2@qq.com"), QStringLiteral("acc")},
                     QStringLiteral("me2@qq.com"));
    EXPECT_EQ(db_->readAccount(),
              (Account{QStringLiteral("acc"), QStringLiteral("qq"), QStringLiteral("me2@qq.com"), QStringLiteral("acc")}));

    // An existing mailbox keeps its provider path; name and kind follow the provider.
    db_->saveMailboxes({
        Mailbox{QStringLiteral("inbox"), QString(), QStringLiteral("RENAMED"), QStringLiteral("Inbox"), MailboxKind::inbox},
        Mailbox{QStringLiteral("arch"), QString(), QStringLiteral("Archive"), QStringLiteral("归档"), MailboxKind::archive},
    });
    const auto mailboxes = db_->readMailboxes(QStringLiteral("acc"));
    ASSERT_EQ(mailboxes.size(), 2);
    // The mailbox was saved without an account id and comes back with "acc".
    EXPECT_EQ(mailboxes[0], (Mailbox{QStringLiteral("arch"), QStringLiteral("acc"), QStringLiteral("Archive"),
                                     QStringLiteral("归档"), MailboxKind::archive}));
    // The last save offered the path RENAMED, yet INBOX remains, while the name did change to
    // "Inbox".
    EXPECT_EQ(mailboxes[1], (Mailbox{QStringLiteral("inbox"), QStringLiteral("acc"), QStringLiteral("INBOX"),
                                     QStringLiteral("Inbox"), MailboxKind::inbox}));
}

TEST_F(DatabaseTest, SyncCursorCarriesCountsOnlyWithinOneEpoch)
{
    const QString box = QStringLiteral("inbox");
    EXPECT_FALSE(db_->mailboxSyncState(box));

    // The steps build on one another, since a call starts from the cursor left by the one before,
    // so their order matters. older_cursor takes whatever is passed, null included; just the two
    // counts are carried over.
    const struct {
        std::optional<QString> epoch;
        std::optional<QString> older;
        std::optional<qint64> highestUid;
        std::optional<qint64> unread;
        const char *stored;
    } steps[] = {
        {QStringLiteral("e1"), std::nullopt, std::nullopt, std::nullopt, R"({"epoch":"e1","older_cursor":null})"},
        {QStringLiteral("e1"), QStringLiteral("o:40"), 90, 3,
         R"({"epoch":"e1","older_cursor":"o:40","highest_uid":90,"unread_count":3})"},
        // Same epoch, counts not given: carried over.
        {QStringLiteral("e1"), QStringLiteral("o:10"), std::nullopt, std::nullopt,
         R"({"epoch":"e1","older_cursor":"o:10","highest_uid":90,"unread_count":3})"},
        // Only one count given: the other is carried.
        {QStringLiteral("e1"), std::nullopt, 120, std::nullopt,
         R"({"epoch":"e1","older_cursor":null,"highest_uid":120,"unread_count":3})"},
        // A new epoch drops what belonged to the old one.
        {QStringLiteral("e2"), std::nullopt, std::nullopt, std::nullopt, R"({"epoch":"e2","older_cursor":null})"},
        {std::nullopt, std::nullopt, 5, std::nullopt, R"({"epoch":null,"older_cursor":null,"highest_uid":5})"},
        {std::nullopt, std::nullopt, std::nullopt, 1, R"({"epoch":null,"older_cursor":null,"highest_uid":5,"unread_count":1})"},
    };
    for (const auto &step : steps) {
        db_->saveMailboxSyncState(box, step.epoch, step.older, step.highestUid, step.unread);
        const auto cursor = db_->mailboxSyncState(box);
        ASSERT_TRUE(cursor);
        // Comparing the JSON text also checks that a count nobody has given is left out and not
        // written as null. In the last step a missing epoch matches a missing epoch, so the 5 is
        // carried over.
        EXPECT_EQ(cursor->dump(), step.stored);
    }
}

// --- Messages -------------------------------------------------------------------------------------

TEST_F(DatabaseTest, MessageRoundTripKeepsEveryField)
{
    // The optional fields and flags are filled in here, so a column dropped on the way in or out
    // would break the comparison.
    LocalMailMessage full = message(QStringLiteral("INBOX:7:42"), 1'700'000'000'123, QStringLiteral("主题"),
                                    QStringLiteral("正文"));
    full.recipients = {QStringLiteral("a@x.org"), QStringLiteral("b@y.org"), QStringLiteral("c@z.org")};
    full.bodyHtml = QStringLiteral("<p>正文</p>");
    full.isRead = true;
    full.isStarred = true;
    full.category = QStringLiteral("social");
    full.hasAttachments = true;
    db_->saveMessage(full);
    EXPECT_EQ(db_->readMessage(full.id), full);

    // The opposite case: a time before the epoch, no recipients, and absent fields that must come
    // back absent and not as empty strings.
    LocalMailMessage bare = message(QStringLiteral("bare"), -5);
    bare.mailboxId.reset();
    bare.threadId.reset();
    bare.bodyPlain.reset();
    bare.recipients.clear();
    db_->saveMessage(bare);
    EXPECT_EQ(db_->readMessage(QStringLiteral("bare")), bare);
    EXPECT_FALSE(db_->readMessage(QStringLiteral("missing")));
    // "bare" has no mailbox, so the inbox lists just the provider id of the first message.
    EXPECT_EQ(db_->cachedProviderMessageIds(QStringLiteral("inbox")), QStringList{QStringLiteral("p-INBOX:7:42")});
}

TEST_F(DatabaseTest, ProviderIdClashRollsBackTheWholeWrite)
{
    db_->saveMessage(message(QStringLiteral("a"), 1000, QStringLiteral("first subject")));
    LocalMailMessage clash = message(QStringLiteral("b"), 2000, QStringLiteral("clashing subject"));
    // "p-a" already belongs to message "a", so two different messages now claim one provider id.
    clash.providerMessageId = QStringLiteral("p-a");
    EXPECT_THROW(db_->saveMessage(clash), SqliteError);
    EXPECT_FALSE(db_->readMessage(QStringLiteral("b")));
    // The rollback has to cover the full-text index too; a leftover entry would point to a message
    // that was never stored.
    EXPECT_TRUE(db_->searchMessages(QStringLiteral("clashing")).isEmpty());
    // Message "a" keeps its row and its index entry, so the clash did not replace it.
    EXPECT_EQ(ids(db_->searchMessages(QStringLiteral("first"))), QStringList{QStringLiteral("a")});
}

TEST_F(DatabaseTest, FlagsDeletionAndInvalidation)
{
    db_->saveMailboxes({Mailbox{QStringLiteral("other"), QString(), QStringLiteral("Other"), QStringLiteral("其他"),
                                MailboxKind::inbox}});
    db_->saveMessage(message(QStringLiteral("a"), 1000, QStringLiteral("alpha words")));
    db_->saveMessage(message(QStringLiteral("b"), 2000, QStringLiteral("beta words")));
    LocalMailMessage elsewhere = message(QStringLiteral("c"), 3000, QStringLiteral("gamma words"));
    elsewhere.mailboxId = QStringLiteral("other");
    db_->saveMessage(elsewhere);
    // Both mailboxes get a cursor, so the end of the test can show that invalidating one leaves
    // the other's in place.
    db_->saveMailboxSyncState(QStringLiteral("inbox"), QStringLiteral("e"), std::nullopt, 2, 0);
    db_->saveMailboxSyncState(QStringLiteral("other"), QStringLiteral("e"), std::nullopt, 1, 0);

    db_->setMessageFlags(QStringLiteral("a"), true, true);
    // The star argument is left out here, which is different from passing false.
    db_->setMessageFlags(QStringLiteral("a"), false);
    EXPECT_FALSE(db_->readMessage(QStringLiteral("a"))->isRead);
    EXPECT_TRUE(db_->readMessage(QStringLiteral("a"))->isStarred) << "a missing star flag leaves it as it was";
    // An unknown id is left out of the result, so two entries come back for three ids. The quotes
    // in it must not disturb the lookup.
    const auto flags = db_->messageFlags({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("gone\"'")});
    EXPECT_EQ(flags.size(), 2);
    EXPECT_EQ(flags.value(QStringLiteral("a")), std::pair(false, true));
    EXPECT_EQ(flags.value(QStringLiteral("b")), std::pair(false, false));

    db_->deleteMessage(QStringLiteral("b"));
    EXPECT_FALSE(db_->readMessage(QStringLiteral("b")));
    // Finding "c" and "a" but not "b" shows that deletion also cleared the index. Results run from
    // newest to oldest, 3000 before 1000.
    EXPECT_EQ(ids(db_->searchMessages(QStringLiteral("words"))), (QStringList{"c", "a"}));

    // Removes the inbox's messages, their index entries and its cursor together. A cursor left
    // behind would describe messages that are no longer cached.
    db_->invalidateMailbox(QStringLiteral("inbox"));
    EXPECT_EQ(ids(db_->searchMessages(QStringLiteral("words"))), QStringList{QStringLiteral("c")});
    EXPECT_EQ(ids(db_->messagePage(std::nullopt, std::nullopt, 100)), QStringList{QStringLiteral("c")});
    EXPECT_FALSE(db_->mailboxSyncState(QStringLiteral("inbox")));
    EXPECT_TRUE(db_->mailboxSyncState(QStringLiteral("other")));
}

// Ids are the server's and may hold any character, including those a JSON text must escape.
TEST_F(DatabaseTest, ChangedFlagsAreTheUpdatesThatDifferInTheirOrder)
{
    const QString ids[] = {QStringLiteral("INBOX:1:7"), QStringLiteral("quo\"te"), QStringLiteral("back\\slash\\"),
                           QStringLiteral("tab\tline\n\x01"), QStringLiteral("收件箱:1:8"), QStringLiteral("😀:9")};
    // Runs parallel to `ids`: entry i holds the read and starred flags stored for ids[i].
    const std::pair<bool, bool> stored[] = {{false, false}, {true, false}, {false, true}, {true, true}, {true, false}, {false, true}};
    for (int i = 0; i < 6; ++i) {
        db_->saveMessage(message(ids[i], 1000 + i));
        db_->setMessageFlags(ids[i], stored[i].first, stored[i].second);
    }
    QList<MailFlagUpdate> updates, expected;
    for (int i = 0; i < 6; ++i) {
        // Tries the four flag pairs on each of the six messages. One pair in four equals the
        // stored one, so 18 of these 24 updates are expected back.
        for (const bool read : {false, true}) {
            for (const bool starred : {false, true}) {
                const MailFlagUpdate update{ids[i], read, starred};
                updates.append(update);
                if (std::pair(read, starred) != stored[i])
                    expected.append(update);
            }
        }
    }
    // A message that is not stored has nothing to differ from, so it is not expected back.
    updates.append(MailFlagUpdate{QStringLiteral("gone"), true, true});
    // The same message twice: each update is judged on its own.
    updates.append(MailFlagUpdate{ids[0], true, false});
    // ids[0] is stored as unread and unstarred. This update matches that and is left out, even
    // though the one before it asks for read: updates are compared with the stored row, not with
    // each other.
    updates.append(MailFlagUpdate{ids[0], false, false});
    expected.append(MailFlagUpdate{ids[0], true, false});

    // The lists are compared in order, so the result must keep the sequence of the input.
    EXPECT_EQ(db_->changedFlags(updates), expected);
    EXPECT_EQ(db_->changedFlags({}), QList<MailFlagUpdate>{});
    QList<MailFlagUpdate> unchanged;
    for (int i = 0; i < 6; ++i)
        unchanged.append(MailFlagUpdate{ids[i], stored[i].first, stored[i].second});
    EXPECT_EQ(db_->changedFlags(unchanged), QList<MailFlagUpdate>{});
}

TEST_F(DatabaseTest, BodyUpdateKeepsFlagsAndCutsThePreview)
{
    LocalMailMessage stored = message(QStringLiteral("m"), 1000);
    stored.bodyPlain.reset();
    stored.isStarred = true;
    stored.category = QStringLiteral("promotions");
    db_->saveMessage(stored);

    // 159 characters, then a character outside the BMP across code units 160 and 161.
    const QString text = QString(159, QLatin1Char('x')) + QStringLiteral("😀") + QStringLiteral("tail");
    // The body, preview and attachment flag are replaced together, while the star and category set
    // above must survive.
    db_->updateMessageBody(QStringLiteral("m"),
                           MailBody{text, QStringLiteral("<b>x</b>"), {Attachment{QStringLiteral("2"), QStringLiteral("a.pdf"),
                                                                                  QStringLiteral("application/pdf"), 10}}});
    const auto updated = db_->readMessage(QStringLiteral("m"));
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->bodyPlain, text);
    EXPECT_EQ(updated->bodyHtml, QStringLiteral("<b>x</b>"));
    EXPECT_EQ(updated->preview, QString(159, QLatin1Char('x'))) << "half a surrogate pair is not kept";
    EXPECT_TRUE(updated->hasAttachments);
    EXPECT_TRUE(updated->isStarred);
    EXPECT_EQ(updated->category, QStringLiteral("promotions"));
    // The body was absent when the message was saved, so this match shows that the update
    // refreshed the index as well.
    EXPECT_EQ(ids(db_->searchMessages(QStringLiteral("😀tail"))), QStringList{QStringLiteral("m")});

    // This character takes one UTF-16 unit, so the cut at 160 splits nothing and the preview has
    // its full length.
    const QString plain = QString(200, QChar(0x6587));
    // The empty attachment list must clear the flag that the first update set.
    db_->updateMessageBody(QStringLiteral("m"), MailBody{plain, std::nullopt, {}});
    EXPECT_EQ(db_->readMessage(QStringLiteral("m"))->preview, QString(160, QChar(0x6587)));
    EXPECT_FALSE(db_->readMessage(QStringLiteral("m"))->hasAttachments);

    // Updating an unknown message is an error; it does not create one from the body alone.
    EXPECT_EQ(messageOf<StateError>([&] { db_->updateMessageBody(QStringLiteral("none"), MailBody{}); }),
              "Message is not cached");
}

TEST_F(DatabaseTest, ARowThatCannotBeReadLeavesNoReadOpen)
{
    for (const char *id : {"a", "b", "c"})
        db_->saveMessage(message(QString::fromLatin1(id), 1000));
    // A second connection to the same file can write a value that the app's own calls would not,
    // and can later test the log from outside.
    RawAccountConnection raw(file_);
    // A time that is not a number, as a damaged or foreign file may hold.
    raw.execute("UPDATE messages SET received_at = 'soon' WHERE id = 'b'");

    // Covers four ways of reading that meet the damaged row. "subject" is long enough for the
    // index, while "su" has two characters and scans the table.
    const struct {
        const char *what;
        std::function<void()> read;
    } reads[] = {
        {"readMessage", [&] { db_->readMessage(QStringLiteral("b")); }},
        {"messagePage", [&] { db_->messagePage(std::nullopt, std::nullopt, 100); }},
        {"search through the trigram index", [&] { db_->searchMessages(QStringLiteral("subject")); }},
        {"short search", [&] { db_->searchMessages(QStringLiteral("su")); }},
    };
    for (const auto &read : reads) {
        EXPECT_THROW(read.read(), TypeError) << read.what;
        // A read still open keeps its snapshot of the log: the log cannot be checkpointed and
        // truncated while it lasts.
        SqliteStatement &checkpoint = raw.query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        ASSERT_TRUE(checkpoint.next());
        EXPECT_EQ(checkpoint.integer("busy"), 0) << read.what;
        // The checkpoint statement has to be finished as well, or it could get in the way of the
        // next round.
        checkpoint.reset();
    }
    EXPECT_NO_THROW(db_->close());
}

// --- Paging and search ----------------------------------------------------------------------------

TEST_F(DatabaseTest, PagesWalkTiesInIdOrderWithoutGapsOrRepeats)
{
    // Several messages share receipt times; a message with no date is the epoch instant.
    const struct {
        const char *id;
        qint64 at;
    } stored[] = {{"a", 3000}, {"b", 3000}, {"c", 3000}, {"d", 2000}, {"e", 5000}, {"f", 2000}, {"g", 0}, {"h", 3000}};
    for (const auto &s : stored)
        db_->saveMessage(message(QString::fromLatin1(s.id), s.at));

    // Time descending, then id descending: e at 5000, then h, c, b, a at 3000, f and d at 2000,
    // and g at 0.
    const QStringList expected{"e", "h", "c", "b", "a", "f", "d", "g"};
    // The small limits make page breaks fall inside groups of equal times, while 100 returns
    // everything at once.
    for (int limit : {1, 2, 3, 100}) {
        QStringList walked;
        std::optional<QString> beforeId;
        std::optional<QDateTime> beforeTime;
        // The walk ends at the first empty page. With 8 messages and a limit of 3, the pages hold
        // 3, 3, 2 and 0.
        for (;;) {
            const auto page = db_->messagePage(beforeId, beforeTime, limit);
            if (page.isEmpty())
                break;
            ASSERT_LE(page.size(), limit);
            for (const auto &m : page) {
                walked.append(m.id);
                EXPECT_FALSE(m.bodyPlain) << "pages carry no bodies";
            }
            // Both values come from the same last row. With a limit of 2 the first page is e, h;
            // the cursor (h, 3000) then continues with c, b. The time alone could not tell where
            // in the group of four to go on.
            beforeId = page.last().id;
            beforeTime = page.last().receivedAt;
        }
        EXPECT_EQ(walked, expected) << "limit " << limit;
    }
    // A cursor on the first of two equal times returns the second.
    EXPECT_EQ(ids(db_->messagePage(QStringLiteral("b"), at(3000), 1)), QStringList{QStringLiteral("a")});
}

TEST_F(DatabaseTest, PageArgumentsAreChecked)
{
    // The values just outside the valid range of 1 to 100; the walk above uses both ends of it.
    for (int limit : {0, -1, 101})
        EXPECT_THROW(db_->messagePage(std::nullopt, std::nullopt, limit), RangeError) << limit;
    // Half a cursor is refused whichever half is missing, since it does not name a position among
    // equal times.
    EXPECT_EQ(messageOf<ArgumentError>([&] { db_->messagePage(QStringLiteral("a"), std::nullopt, 10); }),
              "A page cursor requires both timestamp and ID");
    EXPECT_EQ(messageOf<ArgumentError>([&] { db_->messagePage(std::nullopt, at(1), 10); }),
              "A page cursor requires both timestamp and ID");
}

TEST_F(DatabaseTest, SearchScansShortQueriesAndIndexesLongerOnes)
{
    LocalMailMessage fromAlice = message(QStringLiteral("m1"), 1000, QStringLiteral("季度销售额报告"), QStringLiteral("请查收附件"));
    LocalMailMessage byBody = message(QStringLiteral("m2"), 2000, QStringLiteral("Weekly notes"),
                                      QStringLiteral("销售数据 ÄBC 已更新，见 \"quoted\" 段落"));
    byBody.sender = QStringLiteral("Carol@Example.COM");
    LocalMailMessage astral = message(QStringLiteral("m3"), 3000, QStringLiteral("生僻字𠀀a组合"), QStringLiteral("无"));
    for (const auto &m : {fromAlice, byBody, astral})
        db_->saveMessage(m);

    // Where two messages match, the newer comes first: "销售" gives m2 at 2000 before m1 at 1000.
    // Blanks around a query are trimmed, so "  查收 " counts as two characters. m2 contains both
    // "quoted" and "notes", so an OR taken as an operator would find it, and the empty result
    // shows that the query is matched as plain text.
    const struct {
        const char *query;
        QStringList expected;
    } cases[] = {
        // One and two characters scan the table (the trigram index cannot match them).
        {"季", {"m1"}},
        {"销售", {"m2", "m1"}},
        {"  查收 ", {"m1"}},
        {"CA", {"m2"}},                     // sender, case-folded on both sides
        {"𠀀a", {"m3"}},                    // two code points, three UTF-16 units: still a scan
        {"äb", {"m2"}},                     // folded beyond ASCII, as the trigram index folds
        // Three or more characters go through the full-text index, which folds case fully.
        {"销售额", {"m1"}},
        {"äbc", {"m2"}},
        {"carol@example", {"m2"}},
        {"\"quoted\"", {"m2"}},             // quotes are text, not FTS syntax
        {"quoted\" OR \"notes", {}},        // no operator is honoured
        {"NEAR(a b)", {}},
        {"weekly", {"m2"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto &c : cases) {
        const auto found = db_->searchMessages(QString::fromUtf8(c.query));
        EXPECT_EQ(ids(found), c.expected) << c.query;
        for (const auto &m : found)
            EXPECT_FALSE(m.bodyPlain) << "search results carry no bodies";
    }
}

TEST_F(DatabaseTest, SearchReturnsAtMostFiftyNewestFirst)
{
    // The numbers are padded to two digits, giving m00 to m59, with higher numbers being newer.
    for (int i = 0; i < 60; ++i)
        db_->saveMessage(message(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), 1000 + i, QStringLiteral("发票 invoice")));
    // The first query has two characters and scans the table, the second goes through the index,
    // so the limit and order are checked on both paths.
    for (const char *query : {"发票", "invoice"}) {
        const auto found = db_->searchMessages(QString::fromUtf8(query));
        ASSERT_EQ(found.size(), 50) << query;
        EXPECT_EQ(found.first().id, "m59");
        // Fifty results counted down from m59 end at m10; m00 to m09 are the ten oldest and are
        // cut off.
        EXPECT_EQ(found.last().id, "m10");
    }
}
