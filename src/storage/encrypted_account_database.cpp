#include "storage/encrypted_account_database.h"

#include "core/private_files.h"
#include "storage/account_schema.h"
#include "storage/short_text_tokenizer.h"
#include "storage/sqlite_connection.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <span>

namespace corvane {

namespace {

// The columns lists and searches show: all but the bodies.
QString listedColumns()
{
    static const char *const columns[] = {"id", "provider_message_id", "mailbox_id", "thread_id",
                                          "sender", "recipients_json", "subject", "preview",
                                          "received_at", "is_read", "is_starred", "category",
                                          "has_attachments"};
    QStringList parts;
    for (const char *column : columns)
        parts.append(QLatin1StringView(column));
    return parts.join(QLatin1Char(','));
}

// Lists and searches leave the bodies out so pages stay small.
QString messageProjection()
{
    return listedColumns() + QStringLiteral(", NULL AS body_plain, NULL AS body_html");
}

constexpr int kListLimit = 100;
constexpr int kSearchLimit = 50;
// A search through an index whose text seems to be in at least one in kManyMatchesShare
// messages reads the newest kNewestFirst itself, then kNewestSearched (see searchMessages).
constexpr int kManyMatchesShare = 5;
constexpr int kNewestFirst = 100;
constexpr int kNewestSearched = 400;

// A search by reading the messages: the folded query (?1) within the folded subject, sender or
// plain body. It finds exactly what either full-text index finds, since both fold their tokens
// as corvane_fold does.
const char *const kSearchCondition = "(instr(corvane_fold(subject), corvane_fold(?1)) > 0 OR "
                                     "instr(corvane_fold(sender), corvane_fold(?1)) > 0 OR "
                                     "instr(corvane_fold(COALESCE(body_plain, '')), corvane_fold(?1)) > 0)";
constexpr int kPreviewLength = 160;
// How the two full-text indexes keep their segments, held in each index's own configuration.
// Every page of mail adds one segment to each index, and merging segments is most of what
// storing mail writes: a merge rewrites its entries, secure delete writes the pages it frees
// once more as zeros, and each step of a merge rewrites the first leaf of every input segment.
//  - 64 segments merged at a time (the engine's most; its default is 4) merge an entry once
//    instead of about four times while a mailbox of up to 200,000 messages is stored, at the
//    cost of more segments per search (up to about 150 instead of about 25).
//  - A level is merged in one go only once it holds 120 segments. Closer to 64 a page would
//    finish first-level merges at once and trim less, but the same rule would one day finish a
//    second-level merge (about 200,000 messages of index) within a single page.
//  - Leaves of 4,000 bytes fit an encrypted 4 KB page with their row header; the engine's 4,050
//    spill every leaf into an overflow page.
struct SearchIndexSetting {
    const char *key;
    int value;
};
constexpr SearchIndexSetting kSearchIndexSettings[] = {{"pgsz", 4000}, {"crisismerge", 120}, {"automerge", 64}};

SqlValue optionalValue(const std::optional<QString> &text)
{
    return text ? SqlValue(*text) : SqlValue(nullptr);
}

QString compactJson(const Json &value)
{
    return fromUtf8String(value.dump());
}

// The first `length` UTF-16 code units, one fewer when the cut would split a surrogate pair:
// half a pair is not text and would be stored as a replacement character.
QString leadingText(const QString &text, qsizetype length)
{
    if (text.size() > length && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

template <typename Map>
auto collectRows(SqliteStatement &statement, Map map)
{
    const SqliteStatement::ResetOnExit reset(statement);
    QList<decltype(map(statement))> rows;
    while (statement.next())
        rows.append(map(statement));
    return rows;
}

template <typename Map>
auto firstRow(SqliteStatement &statement, Map map) -> std::optional<decltype(map(statement))>
{
    const SqliteStatement::ResetOnExit reset(statement);
    if (!statement.next())
        return std::nullopt;
    return map(statement);
}

// The two search indexes. Both key their rows by the message's rowid, and both are written
// from the messages table itself: "SELECT" plus a rowid condition gives the rows to index.
struct SearchIndex {
    const char *clearRows;
    const char *insertSelect;
};
const SearchIndex kSearchIndexes[] = {
    {"DELETE FROM messages_fts WHERE rowid IN (SELECT value FROM json_each(?))",
     "INSERT INTO messages_fts(rowid, message_id, subject, sender, body_plain) "
     "SELECT rowid, id, subject, sender, COALESCE(body_plain, '') FROM messages"},
    {"DELETE FROM messages_short_fts WHERE rowid IN (SELECT value FROM json_each(?))",
     "INSERT INTO messages_short_fts(rowid, subject, sender, body_plain) "
     "SELECT rowid, subject, sender, COALESCE(body_plain, '') FROM messages"},
};
const SearchIndex &kTrigramRows = kSearchIndexes[0];
const SearchIndex &kShortRows = kSearchIndexes[1];

// Row ids as one JSON array, bound as one value and read back with json_each.
QString rowidList(const QList<qint64> &rowids)
{
    Json list = Json::array();
    for (const qint64 rowid : rowids)
        list.push_back(rowid);
    return compactJson(list);
}

// `text` as the inside of a JSON string. Written by hand where a page's worth of texts is bound
// as one array: building a JSON document for it would cost more than the lookups it feeds.
void appendJsonText(QString &json, QStringView text)
{
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'"' && c != u'\\' && c >= 0x20)
            continue;
        json += text.mid(plain, i - plain);
        json += c < 0x20 ? QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0')) : QString(QLatin1Char('\\')) + text[i];
        plain = i + 1;
    }
    json += text.mid(plain);
}

// One quoted full-text string: the query as plain text, in which no operator is honoured.
QString quotedMatch(const QString &query)
{
    QString match = query;
    match.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + match + QLatin1Char('"');
}

// Clears a buffer that held key material before it is released.
void wipe(QByteArray &buffer)
{
    std::fill(buffer.begin(), buffer.end(), '\0');
}

} // namespace

EncryptedAccountDatabase::EncryptedAccountDatabase(std::unique_ptr<SqliteConnection> connection)
    : connection_(std::move(connection))
{
}

EncryptedAccountDatabase::~EncryptedAccountDatabase() = default;

SqliteConnection &EncryptedAccountDatabase::db()
{
    if (!connection_)
        throw StateError(QStringLiteral("Account database is closed"));
    return *connection_;
}

std::unique_ptr<EncryptedAccountDatabase> EncryptedAccountDatabase::createNew(const QString &file, const QByteArray &key)
{
    if (QFileInfo::exists(file))
        throw StateError(QStringLiteral("Account database already exists"));
    // The key is checked before the directory is made, so a bad key touches nothing.
    if (key.size() != kKeyBytes)
        throw ArgumentError(QStringLiteral("Expected 32 bytes"), QStringLiteral("key"), key.size());
    if (!makePrivateDirectory(QFileInfo(file).absolutePath()))
        throw StateError(QStringLiteral("Account directory could not be created"));
    return open(file, key, true);
}

std::unique_ptr<EncryptedAccountDatabase> EncryptedAccountDatabase::openExisting(const QString &file, const QByteArray &key)
{
    if (!QFileInfo::exists(file))
        throw StateError(QStringLiteral("Account database does not exist"));
    return open(file, key, false);
}

std::unique_ptr<EncryptedAccountDatabase> EncryptedAccountDatabase::open(const QString &file, const QByteArray &key, bool isNew)
{
    if (key.size() != kKeyBytes)
        throw ArgumentError(QStringLiteral("Expected 32 bytes"), QStringLiteral("key"), key.size());

    // The engine makes new files for the owner alone and gives the log files the database's
    // own mode; a file or folder an older version made readable to others is narrowed first.
    makePrivateDirectory(QFileInfo(file).absolutePath());
    restrictToOwner(file);
    // A failure anywhere below destroys the connection, so none is left open.
    auto connection = std::make_unique<SqliteConnection>(file);
    SqliteConnection &db = *connection;
    db.execute("PRAGMA cipher = 'chacha20'");
    {
        // The key goes to the engine as bytes, never as statement text: a statement's text is
        // copied into buffers (and trace hooks) this code cannot wipe. "raw:" skips the key
        // derivation, so the file's key is these 32 bytes themselves.
        QByteArray raw = "raw:" + key;
        const int rc = sqlite3_key_v2(db.handle(), "main", raw.constData(), static_cast<int>(raw.size()));
        wipe(raw);
        if (rc != SQLITE_OK)
            throw SqliteError(rc, QString::fromUtf8(sqlite3_errmsg(db.handle())));
    }
    db.run(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    {
        SqliteStatement &version = db.query(QStringLiteral("SELECT sqlite3mc_version()"));
        const auto text = firstRow(version, [](const SqliteStatement &row) { return row.optionalTextAt(0); });
        if (!text || !*text || (*text)->isEmpty())
            throw StateError(QStringLiteral("SQLite3 Multiple Ciphers is not loaded"));
    }
    registerShortTextTokenizer(db.handle());
    db.execute("PRAGMA foreign_keys = ON");
    db.execute("PRAGMA secure_delete = ON");
    db.execute("PRAGMA temp_store = MEMORY");
    db.execute("PRAGMA journal_mode = WAL");
    // The compiled-in WAL default does not apply to a file that was just created.
    db.execute("PRAGMA synchronous = NORMAL");
    // A checkpoint writes each page once however often the log holds it, and storing mail
    // rewrites the same pages again and again: the full-text structure, segments that live until
    // the next merge, pages that merges free and later pages reuse. Checkpointing every 160 MB of
    // log rather than every 40 MB lets most first-level segments come and go between two
    // checkpoints: while 100,000 messages are stored the database file takes about a third
    // fewer writes. The log is truncated at closing.
    db.execute("PRAGMA wal_autocheckpoint = 40000");

    const qint64 version = *firstRow(db.query(QStringLiteral("PRAGMA user_version")),
                                     [](const SqliteStatement &row) { return row.integer("user_version"); });

    // A creation cut short (the process killed before the schema transaction committed) leaves a
    // keyed file with version 0 and nothing in it. Refusing it would report the account as
    // undecryptable at every start; finishing the creation gives an empty database whose missing
    // account row start-up then removes with its secrets.
    const bool cutShort =
        !isNew && version == 0 &&
        *firstRow(db.query(QStringLiteral("SELECT count(*) FROM sqlite_master")),
                  [](const SqliteStatement &row) { return row.integerAt(0); }) == 0;

    std::unique_ptr<EncryptedAccountDatabase> database(new EncryptedAccountDatabase(std::move(connection)));
    if (isNew || cutShort) {
        if (version != 0)
            throw StateError(QStringLiteral("Unexpected new database schema"));
        database->createSchema();
    } else if (version == 1) {
        database->migrateQueue();
    } else if (version != kSchemaVersion) {
        throw StateError(QStringLiteral("Unsupported account database schema"));
    }
    database->createIndexes();
    database->prepareSearchIndexes();
    return database;
}

void EncryptedAccountDatabase::createSchema()
{
    db().transaction([&] {
        for (const char *statement : kAccountSchema)
            db().execute(statement);
        db().execute("PRAGMA user_version = 2");
    });
}

void EncryptedAccountDatabase::createIndexes()
{
    db().transaction([&] {
        for (const char *statement : kAccountIndexes)
            db().execute(statement);
    });
}

// Full-text rows share the message's rowid, and that rowid is implicit: a tool that rebuilds
// the file (VACUUM, a dump and reload) may number the messages anew while the full-text rows,
// whose tables have explicit keys, keep theirs. Searches would then return unrelated messages
// and writes delete other messages' rows. Such renumbering keeps the order of the rows, so
// checking the first, the middle and the last message finds it with three lookups.
bool EncryptedAccountDatabase::searchRowsMatchMessages()
{
    // Each bound in a query of its own: the engine finds a lone min() or max() at one end of the
    // table, while both in one query read every row, a whole account's mail at every start.
    const auto bounds = *firstRow(db().query(QStringLiteral("SELECT (SELECT min(rowid) FROM messages) AS first, "
                                                            "(SELECT max(rowid) FROM messages) AS last")),
                                  [](const SqliteStatement &row) {
                                      return std::pair(row.optionalInteger("first"), row.optionalInteger("last"));
                                  });
    if (!bounds.first)
        return true;
    const qint64 first = *bounds.first, last = *bounds.second;
    for (const qint64 probe : {first, first + (last - first) / 2, last}) {
        const auto message =
            firstRow(db().query(QStringLiteral("SELECT rowid, id FROM messages WHERE rowid >= ? ORDER BY rowid LIMIT 1"), {probe}),
                     [](const SqliteStatement &row) { return std::pair(row.integer("rowid"), row.text("id")); });
        if (!message)
            return false;
        const auto indexed =
            firstRow(db().query(QStringLiteral("SELECT message_id FROM messages_fts WHERE rowid = ?"), {message->first}),
                     [](const SqliteStatement &row) { return row.optionalTextAt(0); });
        if (!indexed || *indexed != message->second)
            return false;
    }
    return true;
}

void EncryptedAccountDatabase::prepareSearchIndexes()
{
    // Whether the short index exists, and whether it holds the tokens of today's tokenizer.
    const auto shortIndex = firstRow(
        db().query(QStringLiteral("SELECT instr(sql, ?) > 0 FROM sqlite_master WHERE type = 'table' AND name = 'messages_short_fts'"),
                   {QString::fromLatin1(kShortSearchTokenizer)}),
        [](const SqliteStatement &row) { return row.integerAt(0) == 1; });
    const bool currentShortIndex = shortIndex.value_or(false);
    const bool linked = searchRowsMatchMessages();
    if (!currentShortIndex || !linked) {
        db().transaction([&] {
            // Rare (a file rebuilt by another tool), so the trigram index is rebuilt at once.
            if (!linked) {
                db().execute("DROP TABLE messages_fts");
                db().execute(kTrigramIndex);
                db().execute(kTrigramRows.insertSelect);
            }
            // Rows of other tokens would find the wrong messages; none of them is kept.
            if (shortIndex && !currentShortIndex)
                db().execute("DROP TABLE messages_short_fts");
            db().execute(kShortSearchIndex);
            db().execute(kShortSearchBacklog);
            if (currentShortIndex)
                db().execute("INSERT INTO messages_short_fts(messages_short_fts) VALUES ('delete-all')");
            db().execute("DELETE FROM short_search_backlog");
            db().execute("INSERT INTO short_search_backlog(below) SELECT rowid + 1 FROM messages ORDER BY rowid DESC LIMIT 1");
        });
    }
    // Written once: the settings live in each index's own configuration.
    for (const char *table : {"messages_fts", "messages_short_fts"}) {
        const QString name = QString::fromLatin1(table);
        for (const SearchIndexSetting &setting : kSearchIndexSettings) {
            const QString key = QString::fromLatin1(setting.key);
            const bool held = firstRow(db().query(QStringLiteral("SELECT 1 FROM %1_config WHERE k = ? AND v = ?").arg(name),
                                                  {key, qint64(setting.value)}),
                                       [](const SqliteStatement &) { return true; })
                                  .has_value();
            if (!held)
                db().run(QStringLiteral("INSERT INTO %1(%1, rank) VALUES (?, ?)").arg(name), {key, qint64(setting.value)});
        }
    }
    // Opening builds none of the index: steps of it run after refreshes, and until it is
    // complete short searches scan.
    shortSearchComplete_ =
        !firstRow(db().query(QStringLiteral("SELECT 1 FROM short_search_backlog")), [](const SqliteStatement &) { return true; });
}

bool EncryptedAccountDatabase::continueShortSearchIndex(int messages)
{
    const auto below = firstRow(db().query(QStringLiteral("SELECT below FROM short_search_backlog")),
                                [](const SqliteStatement &row) { return row.integer("below"); });
    if (!below) {
        shortSearchComplete_ = true;
        return false;
    }
    // From the highest waiting rowid down; messages written meanwhile get their rows as they are
    // written, and a message indexed twice is simply indexed anew.
    const auto rowids = collectRows(
        db().query(QStringLiteral("SELECT rowid FROM messages WHERE rowid < ? ORDER BY rowid DESC LIMIT ?"),
                   {*below, qint64(messages)}),
        [](const SqliteStatement &row) { return row.integerAt(0); });
    const bool done = rowids.size() < messages;
    db().transaction([&] {
        reindexRows(rowids, true);
        if (done)
            db().run(QStringLiteral("DELETE FROM short_search_backlog"));
        else
            db().run(QStringLiteral("UPDATE short_search_backlog SET below = ?"), {rowids.last()});
    });
    shortSearchComplete_ = done;
    return !done;
}

void EncryptedAccountDatabase::migrateQueue()
{
    db().transaction([&] {
        db().execute("ALTER TABLE send_queue ADD COLUMN snapshot_json TEXT");
        db().execute("ALTER TABLE send_queue ADD COLUMN last_error TEXT");
        db().execute("ALTER TABLE send_queue ADD COLUMN receipt_json TEXT");
        db().execute("UPDATE send_queue SET state = 'submissionUnknown', last_error = 'legacy_snapshot_missing'");
        // Earlier files gave full-text rows rowids of their own; rebuild them on the message rowids.
        db().execute("DELETE FROM messages_fts");
        db().execute(kTrigramRows.insertSelect);
        db().execute("PRAGMA user_version = 2");
    });
}

void EncryptedAccountDatabase::close()
{
    if (!connection_)
        return;
    connection_->execute("PRAGMA wal_checkpoint(TRUNCATE)");
    connection_->close();
    connection_.reset();
}

void EncryptedAccountDatabase::transaction(const std::function<void()> &writes)
{
    writeMessages(writes);
}

// Runs `writes` in a transaction of its own, or as part of the one already open. Full-text
// rows are written once per transaction, just before it commits: the full-text engine turns
// every statement that writes inside a transaction into a savepoint and flushes what it holds
// at each, so rows written message by message would each become a segment of their own, to
// be merged again and again. One statement per index writes a whole page as one segment.
template <typename Writes>
void EncryptedAccountDatabase::writeMessages(Writes &&writes)
{
    if (db().inTransaction()) {
        writes();
        return;
    }
    try {
        db().transaction([&] {
            writes();
            reindexPendingRows();
        });
    } catch (...) {
        pendingSearchRows_.clear();
        throw;
    }
}

// Notes the rowids a write returned: their search rows are redone before the commit.
void EncryptedAccountDatabase::collectPendingRows(SqliteStatement &returningRowids)
{
    const SqliteStatement::ResetOnExit reset(returningRowids);
    while (returningRowids.next())
        pendingSearchRows_.push_back(returningRowids.integerAt(0));
}

// Brings the search rows of the pending messages in line with the messages table: a message
// that was deleted loses its rows, one that was written gets them anew.
void EncryptedAccountDatabase::reindexPendingRows()
{
    reindexRows(pendingSearchRows_, false);
    pendingSearchRows_.clear();
}

// Brings the search rows of `rowids` in line with the messages table, in one statement per
// index and step: a message that is gone loses its rows, one that is there gets them anew.
void EncryptedAccountDatabase::reindexRows(const QList<qint64> &rowids, bool shortIndexOnly)
{
    if (rowids.isEmpty())
        return;
    const QString text = rowidList(rowids);
    const auto indexes = shortIndexOnly ? std::span(&kShortRows, 1) : std::span(kSearchIndexes);
    for (const SearchIndex &index : indexes)
        db().run(QString::fromLatin1(index.clearRows), {text});
    for (const SearchIndex &index : indexes)
        db().run(QString::fromLatin1(index.insertSelect) + QStringLiteral(" WHERE rowid IN (SELECT value FROM json_each(?))"),
                 {text});
}

// --- Account and mailboxes ------------------------------------------------------------------------

void EncryptedAccountDatabase::saveAccount(const Account &account, const QString &displayName)
{
    db().run(QStringLiteral("INSERT OR REPLACE INTO account(id, provider_id, address, display_name) VALUES (?, ?, ?, ?)"),
             {account.id, account.providerId, account.address, displayName});
}

std::optional<Account> EncryptedAccountDatabase::readAccount()
{
    return firstRow(db().query(QStringLiteral("SELECT * FROM account LIMIT 1")), [](const SqliteStatement &row) {
        const QString id = row.text("id");
        return Account{id, row.text("provider_id"), row.text("address"), id};
    });
}

void EncryptedAccountDatabase::saveMailboxes(const QList<Mailbox> &mailboxes)
{
    for (const Mailbox &mailbox : mailboxes) {
        db().run(QStringLiteral("INSERT INTO mailboxes(id, provider_mailbox_id, name, kind) VALUES (?, ?, ?, ?) "
                                "ON CONFLICT(id) DO UPDATE SET name = excluded.name, kind = excluded.kind"),
                 {mailbox.id, mailbox.providerMailboxId, mailbox.name, enumName(mailbox.kind)});
    }
}

QList<Mailbox> EncryptedAccountDatabase::readMailboxes(const QString &accountId)
{
    return collectRows(db().query(QStringLiteral("SELECT * FROM mailboxes ORDER BY sort_order, id")),
                       [&](const SqliteStatement &row) {
                           const auto kind = enumFromName<MailboxKind>(row.text("kind"));
                           if (!kind)
                               throw FormatError(QStringLiteral("Unknown mailbox kind"));
                           return Mailbox{row.text("id"), accountId, row.text("provider_mailbox_id"),
                                          row.text("name"), *kind};
                       });
}

// --- Sync cursor ----------------------------------------------------------------------------------

std::optional<Json> EncryptedAccountDatabase::mailboxSyncState(const QString &mailboxId)
{
    const auto cursor = firstRow(db().query(QStringLiteral("SELECT cursor FROM sync_state WHERE mailbox_id = ?"), {mailboxId}),
                                 [](const SqliteStatement &row) { return row.optionalTextAt(0); });
    if (!cursor || !*cursor)
        return std::nullopt;
    Json value = parseJson(**cursor);
    if (!value.is_object())
        throw TypeError(QStringLiteral("Sync cursor is not an object"));
    return value;
}

void EncryptedAccountDatabase::saveMailboxSyncState(const QString &mailboxId, const std::optional<QString> &epoch,
                                                    const std::optional<QString> &olderCursor,
                                                    std::optional<qint64> highestUid, std::optional<qint64> unreadCount)
{
    const Json newEpoch = epoch ? Json(toUtf8String(*epoch)) : Json(nullptr);
    if (const auto current = mailboxSyncState(mailboxId)) {
        const auto currentEpoch = current->find("epoch");
        const bool sameEpoch = currentEpoch != current->end() ? *currentEpoch == newEpoch : newEpoch.is_null();
        const auto carried = [&](const char *key) -> std::optional<qint64> {
            const auto found = current->find(key);
            if (!sameEpoch || found == current->end() || !found->is_number_integer())
                return std::nullopt;
            return found->get<qint64>();
        };
        if (!highestUid)
            highestUid = carried("highest_uid");
        if (!unreadCount)
            unreadCount = carried("unread_count");
    }

    Json cursor = Json::object();
    cursor["epoch"] = newEpoch;
    cursor["older_cursor"] = olderCursor ? Json(toUtf8String(*olderCursor)) : Json(nullptr);
    if (highestUid)
        cursor["highest_uid"] = *highestUid;
    if (unreadCount)
        cursor["unread_count"] = *unreadCount;

    db().run(QStringLiteral("INSERT INTO sync_state(mailbox_id,cursor,last_successful_at) VALUES(?,?,?) "
                            "ON CONFLICT(mailbox_id) DO UPDATE SET cursor=excluded.cursor,"
                            "last_successful_at=excluded.last_successful_at"),
             {mailboxId, compactJson(cursor), toStoredMillis(QDateTime::currentDateTimeUtc())});
}

// --- Messages -------------------------------------------------------------------------------------

QStringList EncryptedAccountDatabase::cachedProviderMessageIds(const QString &mailboxId)
{
    return collectRows(db().query(QStringLiteral("SELECT provider_message_id FROM messages WHERE mailbox_id = ?"), {mailboxId}),
                       [](const SqliteStatement &row) { return row.text("provider_message_id"); });
}

std::optional<LocalMailMessage> EncryptedAccountDatabase::readMessage(const QString &id)
{
    return firstRow(db().query(QStringLiteral("SELECT * FROM messages WHERE id = ?"), {id}), &LocalMailMessage::fromRow);
}

// The search rows of a message share the message row's rowid. message_id is not indexed in the
// full-text table, so finding a message's row by it would scan the whole index on every write;
// by rowid it is a direct lookup.
void EncryptedAccountDatabase::saveMessage(const LocalMailMessage &message)
{
    writeMessages([&] {
        SqliteStatement &upsert = db().query(
            QStringLiteral(
                "INSERT INTO messages (id, provider_message_id, mailbox_id, thread_id, sender, recipients_json, "
                "subject, preview, body_plain, body_html, received_at, is_read, is_starred, category, "
                "has_attachments) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                "ON CONFLICT(id) DO UPDATE SET provider_message_id = excluded.provider_message_id, "
                "mailbox_id = excluded.mailbox_id, thread_id = excluded.thread_id, sender = excluded.sender, "
                "recipients_json = excluded.recipients_json, subject = excluded.subject, "
                "preview = excluded.preview, body_plain = excluded.body_plain, body_html = excluded.body_html, "
                "received_at = excluded.received_at, is_read = excluded.is_read, "
                "is_starred = excluded.is_starred, category = excluded.category, "
                "has_attachments = excluded.has_attachments RETURNING rowid"),
            {message.id, message.providerMessageId, optionalValue(message.mailboxId), optionalValue(message.threadId),
             message.sender, compactJson(toJsonArray(message.recipients)), message.subject, message.preview,
             optionalValue(message.bodyPlain), optionalValue(message.bodyHtml), toStoredMillis(message.receivedAt),
             qint64(message.isRead), qint64(message.isStarred), optionalValue(message.category),
             qint64(message.hasAttachments)});
        collectPendingRows(upsert);
    });
}

void EncryptedAccountDatabase::deleteMessage(const QString &id)
{
    writeMessages([&] {
        collectPendingRows(db().query(QStringLiteral("DELETE FROM messages WHERE id = ? RETURNING rowid"), {id}));
    });
}

void EncryptedAccountDatabase::setMessageFlags(const QString &id, bool isRead, std::optional<bool> isStarred)
{
    // A row whose flags already match is left alone, and the flag index answers that without
    // reading the row, so a refresh that re-checks thousands of unchanged flags writes nothing
    // and reads little.
    db().run(QStringLiteral("UPDATE messages INDEXED BY messages_flags_idx "
                            "SET is_read = COALESCE(?1,is_read), is_starred = COALESCE(?2,is_starred) "
                            "WHERE id = ?3 AND (is_read IS NOT COALESCE(?1,is_read) OR "
                            "is_starred IS NOT COALESCE(?2,is_starred))"),
             {qint64(isRead), isStarred ? SqlValue(qint64(*isStarred)) : SqlValue(nullptr), id});
}

QHash<QString, std::pair<bool, bool>> EncryptedAccountDatabase::messageFlags(const QStringList &ids)
{
    QHash<QString, std::pair<bool, bool>> flags;
    SqliteStatement &rows = db().query(QStringLiteral("SELECT id, is_read, is_starred FROM messages INDEXED BY "
                                                      "messages_flags_idx WHERE id IN (SELECT value FROM json_each(?))"),
                                       {compactJson(toJsonArray(ids))});
    const SqliteStatement::ResetOnExit reset(rows);
    while (rows.next())
        flags.insert(rows.text("id"), {rows.integer("is_read") == 1, rows.integer("is_starred") == 1});
    return flags;
}

// A refresh re-checks every cached message's flags, nearly always unchanged, so the comparison
// runs inside the statement and only the updates that differ come back: no row of the
// unchanged ones is turned into text here. Each update travels as one text of the array, its
// wanted flags as a leading digit (read × 2 + starred) before the id.
QList<MailFlagUpdate> EncryptedAccountDatabase::changedFlags(const QList<MailFlagUpdate> &updates)
{
    if (updates.isEmpty())
        return {};
    QString list = QStringLiteral("[");
    for (const MailFlagUpdate &update : updates) {
        if (list.size() > 1)
            list += QLatin1Char(',');
        list += QLatin1Char('"');
        list += QLatin1Char(char('0' + int(update.isRead) * 2 + int(update.isStarred)));
        appendJsonText(list, update.id);
        list += QLatin1Char('"');
    }
    list += QLatin1Char(']');
    return collectRows(db().query(QStringLiteral("SELECT update_.key FROM json_each(?) AS update_ CROSS JOIN messages "
                                                 "INDEXED BY messages_flags_idx ON messages.id = substr(update_.value, 2) "
                                                 "WHERE (is_read = 1) * 2 + (is_starred = 1) <> unicode(update_.value) - 48"),
                                  {list}),
                       [&](const SqliteStatement &row) { return updates.at(row.integerAt(0)); });
}

void EncryptedAccountDatabase::invalidateMailbox(const QString &mailboxId)
{
    writeMessages([&] {
        collectPendingRows(
            db().query(QStringLiteral("DELETE FROM messages WHERE mailbox_id = ? RETURNING rowid"), {mailboxId}));
        db().run(QStringLiteral("DELETE FROM sync_state WHERE mailbox_id = ?"), {mailboxId});
    });
}

void EncryptedAccountDatabase::updateMessageBody(const QString &id, const MailBody &body)
{
    auto message = readMessage(id);
    if (!message)
        throw StateError(QStringLiteral("Message is not cached"));
    message->bodyPlain = body.plainText;
    message->bodyHtml = body.html;
    message->preview = leadingText(body.plainText, kPreviewLength);
    message->hasAttachments = !body.attachments.isEmpty();
    saveMessage(*message);
}

QList<LocalMailMessage> EncryptedAccountDatabase::messagePage(const std::optional<QString> &beforeId,
                                                              const std::optional<QDateTime> &beforeTime, int limit)
{
    if (limit < 1 || limit > kListLimit)
        throw RangeError(QStringLiteral("Page limit must be between 1 and 100"));
    if (beforeId.has_value() != beforeTime.has_value())
        throw ArgumentError(QStringLiteral("A page cursor requires both timestamp and ID"));
    const QString select = QStringLiteral("SELECT ") + messageProjection() + QStringLiteral(" FROM messages");
    const QString order = QStringLiteral(" ORDER BY received_at DESC, id DESC LIMIT ?");
    if (!beforeId) {
        return collectRows(db().query(select + order, {qint64(limit)}), &LocalMailMessage::fromRow);
    }
    // The row value is the same condition as "received_at < t OR (received_at = t AND id < i)",
    // written so the engine seeks into the page index instead of scanning it from the top.
    return collectRows(db().query(select + QStringLiteral(" WHERE (received_at, id) < (?, ?)") + order,
                                  {toStoredMillis(*beforeTime), *beforeId, qint64(limit)}),
                       &LocalMailMessage::fromRow);
}

QList<LocalMailMessage> EncryptedAccountDatabase::searchMessages(const QString &query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString select = QStringLiteral("SELECT ") + messageProjection();
    const QString newestFirst = QStringLiteral(" ORDER BY received_at DESC, id DESC");
    const QString condition = QString::fromLatin1(kSearchCondition);
    // The trigram index matches three or more characters; shorter text goes through the index
    // of single characters and pairs. Until that index is complete, short searches read it all.
    const bool isShort = trimmed.toUcs4().size() < 3;
    if (isShort && !shortSearchComplete_) {
        return collectRows(db().query(select + QStringLiteral(" FROM messages WHERE ") + condition + newestFirst +
                                          QStringLiteral(" LIMIT ?2"),
                                      {trimmed, qint64(kSearchLimit)}),
                           &LocalMailMessage::fromRow);
    }
    // The index of the query's length answers in one of three ways, all giving the same rows:
    // the newest fifty by received_at and id of the messages it matches.
    const QString index = isShort ? QStringLiteral("messages_short_fts") : QStringLiteral("messages_fts");
    const QString match = quotedMatch(trimmed);
    const auto matched = collectRows(
        db().query(QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ? LIMIT ?").arg(index), {match, qint64(kSearchLimit + 1)}),
        [](const SqliteStatement &row) { return row.integerAt(0); });
    if (matched.isEmpty())
        return {};
    // Walks the page index newest first, keeping the messages whose rowid the index matched,
    // until fifty are found.
    const auto walkedNewestFirst = [&] {
        return collectRows(db().query(select + QStringLiteral(" FROM messages INDEXED BY messages_page_idx WHERE rowid IN "
                                                              "(SELECT rowid FROM %1 WHERE %1 MATCH ?)")
                                                   .arg(index) +
                                          newestFirst + QStringLiteral(" LIMIT ?"),
                                      {match, qint64(kSearchLimit)}),
                           &LocalMailMessage::fromRow);
    };
    // Fifty matches or fewer are all of the answer: they are looked up and sorted. Walking the
    // page index for them would pass nearly every message. (Messages are not looked up for more:
    // reaching a message's date reads past its body, pages the walk never reads.)
    if (matched.size() <= kSearchLimit) {
        return collectRows(db().query(select + QStringLiteral(" FROM (SELECT value AS matched FROM json_each(?)) "
                                                              "CROSS JOIN messages ON messages.rowid = matched") +
                                          newestFirst + QStringLiteral(" LIMIT ?"),
                                      {rowidList(matched), qint64(kSearchLimit)}),
                           &LocalMailMessage::fromRow);
    }
    // A text that a large share of the messages hold (a letter, a common character or word)
    // finds its fifty among the newest hundred or few hundred, and reading those is far
    // cheaper than collecting its tens of thousands of matches for the walk. Only fifty found
    // there are the answer: they are then the fifty newest of all. Reading costs in proportion
    // to the messages read per match, the walk in proportion to the matches, so below about a
    // fifth of the messages the walk is the cheaper. The share is judged from the first
    // matches, in rowid order: how far apart the messages that hold them were stored; the
    // newest hundred tell whether reading on to four hundred is likely to find fifty.
    const qint64 span = matched.last() - matched.first() + 1;
    if (span <= qint64(matched.size()) * kManyMatchesShare) {
        for (const int newest : {kNewestFirst, kNewestSearched}) {
            auto found = collectRows(
                db().query(select + QStringLiteral(" FROM (SELECT ") + listedColumns() +
                               QStringLiteral(", body_plain FROM messages INDEXED BY messages_page_idx") + newestFirst +
                               QStringLiteral(" LIMIT ?3) WHERE ") + condition + newestFirst + QStringLiteral(" LIMIT ?2"),
                           {trimmed, qint64(kSearchLimit), qint64(newest)}),
                &LocalMailMessage::fromRow);
            if (found.size() == kSearchLimit)
                return found;
            // Reading on pays only when the newest held matches at the rate fifty need.
            if (found.size() * kNewestSearched < kSearchLimit * newest)
                break;
        }
    }
    return walkedNewestFirst();
}

// --- Drafts and the send queue --------------------------------------------------------------------

std::optional<LocalDraft> EncryptedAccountDatabase::readDraft(const QString &id)
{
    return firstRow(db().query(QStringLiteral("SELECT * FROM drafts WHERE id = ?"), {id}), &LocalDraft::fromRow);
}

void EncryptedAccountDatabase::saveDraft(const LocalDraft &draft)
{
    if (draft.revision < 1)
        throw ArgumentError(QStringLiteral("Draft revision must be at least 1"), QStringLiteral("revision"), draft.revision);
    const int changed = db().run(
        QStringLiteral("INSERT INTO drafts (id, recipients_json, subject, body_plain, revision, updated_at) "
                       "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET "
                       "recipients_json = excluded.recipients_json, subject = excluded.subject, "
                       "body_plain = excluded.body_plain, revision = excluded.revision, "
                       "updated_at = excluded.updated_at WHERE excluded.revision > drafts.revision"),
        {draft.id, compactJson(toJsonArray(draft.recipients)), draft.subject, draft.body, draft.revision,
         toStoredMillis(draft.updatedAt)});
    if (changed != 1)
        throw StateError(QStringLiteral("Draft revision is stale"));
}

QList<LocalDraft> EncryptedAccountDatabase::readDrafts()
{
    return collectRows(db().query(QStringLiteral(
                           "SELECT * FROM drafts WHERE NOT EXISTS (SELECT 1 FROM send_queue WHERE draft_id = drafts.id) "
                           "ORDER BY updated_at DESC LIMIT 100")),
                       &LocalDraft::fromRow);
}

void EncryptedAccountDatabase::enqueueDraft(const LocalDraft &draft, const QString &id, const QString &idempotencyKey,
                                            const QDateTime &scheduledFor, OutboxState state, const QDateTime &undoUntil)
{
    const auto stored = readDraft(draft.id);
    if (!stored || stored->revision != draft.revision)
        throw StateError(QStringLiteral("Draft revision changed"));
    const auto queued = firstRow(db().query(QStringLiteral("SELECT id FROM send_queue WHERE draft_id = ? LIMIT 1"), {draft.id}),
                                 [](const SqliteStatement &) { return true; });
    if (queued)
        throw StateError(QStringLiteral("Draft already queued"));
    db().run(QStringLiteral("INSERT INTO send_queue(id, draft_id, scheduled_for, undo_until, state, idempotency_key, "
                            "snapshot_json) VALUES (?, ?, ?, ?, ?, ?, ?)"),
             {id, draft.id, toStoredMillis(scheduledFor), toStoredMillis(undoUntil), enumName(state), idempotencyKey,
              compactJson(draft.toSnapshot())});
}

QList<LocalOutboxItem> EncryptedAccountDatabase::readOutbox(bool pendingOnly)
{
    QString sql = QStringLiteral("SELECT * FROM send_queue WHERE snapshot_json IS NOT NULL ");
    if (pendingOnly)
        sql += QStringLiteral("AND state IN ('waitingUndo', 'waitingSchedule', 'ready', 'retryableFailed')");
    sql += QStringLiteral(" ORDER BY scheduled_for ") + (pendingOnly ? QStringLiteral("ASC") : QStringLiteral("DESC"));
    sql += QStringLiteral(" LIMIT 100");
    return collectRows(db().query(sql), &LocalOutboxItem::fromRow);
}

QList<LocalOutboxItem> EncryptedAccountDatabase::outbox()
{
    return readOutbox(false);
}

QList<LocalOutboxItem> EncryptedAccountDatabase::pendingOutbox()
{
    return readOutbox(true);
}

// Looked up by id rather than within the first hundred listed entries, so an entry is found
// however many others are scheduled after it.
std::optional<LocalOutboxItem> EncryptedAccountDatabase::outboxItem(const QString &id)
{
    return firstRow(db().query(QStringLiteral("SELECT * FROM send_queue WHERE id = ? AND snapshot_json IS NOT NULL"), {id}),
                    &LocalOutboxItem::fromRow);
}

LocalDraft EncryptedAccountDatabase::undoOutbox(const QString &id, const QDateTime &now)
{
    const auto item = outboxItem(id);
    if (!item)
        throw StateError(QStringLiteral("Outbox item missing"));
    if (item->state != OutboxState::waitingUndo || !(now < item->undoUntil))
        throw StateError(QStringLiteral("Undo window has ended"));

    const auto stored = readDraft(item->draft.id);
    LocalDraft restored = item->draft;
    restored.revision = (stored ? stored->revision : item->draft.revision) + 1;
    restored.updatedAt = now;

    db().transaction([&] {
        const int removed = db().run(QStringLiteral("DELETE FROM send_queue WHERE id = ? AND state = ?"),
                                     {id, enumName(OutboxState::waitingUndo)});
        if (removed != 1)
            throw StateError(QStringLiteral("Outbox state changed"));
        saveDraft(restored);
    });
    return restored;
}

void EncryptedAccountDatabase::recoverInterruptedSubmissions()
{
    db().run(QStringLiteral("UPDATE send_queue SET state = 'submissionUnknown', last_error = 'interrupted_submission' "
                            "WHERE state = 'submitting'"));
}

bool EncryptedAccountDatabase::claimOutboxItem(const QString &id, OutboxState state, const QDateTime &now)
{
    // Normal commits in WAL mode reach the disk only at the next checkpoint, so a power cut
    // could undo them. A claim must not be undone: the entry would become runnable again and
    // could be sent twice. This one commit therefore syncs the log before the claim reports
    // success, and with it every earlier commit.
    db().execute("PRAGMA synchronous = FULL");
    int changed = 0;
    try {
        changed = db().run(QStringLiteral("UPDATE send_queue SET state = 'submitting', attempts = attempts + 1 "
                                          "WHERE id = ? AND state = ? AND scheduled_for <= ?"),
                           {id, enumName(state), toStoredMillis(now)});
    } catch (...) {
        db().execute("PRAGMA synchronous = NORMAL");
        throw;
    }
    db().execute("PRAGMA synchronous = NORMAL");
    return changed == 1;
}

void EncryptedAccountDatabase::settleOutboxItem(const QString &id, OutboxState state, const std::optional<QString> &lastError,
                                                const std::optional<QDateTime> &scheduledFor,
                                                const std::optional<QString> &receiptJson)
{
    db().run(QStringLiteral("UPDATE send_queue SET state = ?, last_error = ?, scheduled_for = COALESCE(?, scheduled_for), "
                            "receipt_json = ? WHERE id = ?"),
             {enumName(state), optionalValue(lastError),
              scheduledFor ? SqlValue(toStoredMillis(*scheduledFor)) : SqlValue(nullptr), optionalValue(receiptJson), id});
}

} // namespace corvane
