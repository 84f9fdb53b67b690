/*
 * Wraps the SQLite C API so that engine failures surface as exceptions and column reads refuse
 * SQLite's silent type conversions. A query looks up its SQL text in the connection's cache,
 * prepares it on first use, binds the values and hands back the shared statement, which the caller
 * steps and reads by column name or position. The statements borrow the connection's handle, so
 * they must be finalized before it closes.
 */
#include "storage/sqlite_connection.h"

#include <sqlite3.h>

namespace corvane {

namespace {

[[noreturn]] void raise(sqlite3 *db, int code)
{
    throw SqliteError(code, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
}

} // namespace

SqliteError::SqliteError(int code, QString message) : CorvaneError(std::move(message)), code_(code) {}

SqliteStatement::SqliteStatement(sqlite3 *db, const QString &sql) : db_(db)
{
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(db, text.constData(), static_cast<int>(text.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    // A throwing constructor skips the destructor, but a failed prepare leaves stmt_ null, so
    // there is nothing to finalize.
    if (rc != SQLITE_OK)
        raise(db, rc);
    const int count = sqlite3_column_count(stmt_);
    // With duplicate column names emplace keeps the first: if columns 0 and 2 are both "id", "id"
    // reads column 0.
    for (int i = 0; i < count; ++i)
        columns_.emplace(sqlite3_column_name(stmt_, i), i);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(stmt_);
}

void SqliteStatement::bindAll(std::initializer_list<SqlValue> values)
{
    // SQLite refuses to bind to a statement that is mid-run, so the reset comes first. It keeps
    // old bindings, hence the clear: parameters beyond `values` become NULL.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    int index = 0;
    for (const SqlValue &value : values) {
        ++index;
        int rc = SQLITE_OK;
        if (const auto *number = std::get_if<qint64>(&value)) {
            rc = sqlite3_bind_int64(stmt_, index, *number);
        } else if (const auto *text = std::get_if<QString>(&value)) {
            // This buffer dies with the branch, so SQLITE_TRANSIENT makes SQLite take its own
            // copy.
            const QByteArray utf8 = text->toUtf8();
            rc = sqlite3_bind_text64(stmt_, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if (const auto *blob = std::get_if<QByteArray>(&value)) {
            rc = sqlite3_bind_blob64(stmt_, index, blob->constData(), static_cast<sqlite3_uint64>(blob->size()),
                                     SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_null(stmt_, index);
        }
        if (rc != SQLITE_OK)
            raise(db_, rc);
    }
}

bool SqliteStatement::next()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Resetting ends the failed run; SQLite reports the same error again on reset, so the message
    // raise() reads still matches rc.
    sqlite3_reset(stmt_);
    raise(db_, rc);
}

void SqliteStatement::reset()
{
    sqlite3_reset(stmt_);
}

int SqliteStatement::columnIndex(const char *name) const
{
    const auto found = columns_.find(name);
    if (found == columns_.end())
        throw StateError(QStringLiteral("No column %1 in the result").arg(QLatin1StringView(name)));
    return found->second;
}

int SqliteStatement::typeAt(int index) const
{
    return sqlite3_column_type(stmt_, index);
}

QString SqliteStatement::textAt(int index) const
{
    // The text call comes first because it may convert the value, and the byte count must describe
    // the converted form.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, index));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(stmt_, index));
}

bool SqliteStatement::isNull(const char *column) const
{
    return typeAt(columnIndex(column)) == SQLITE_NULL;
}

qint64 SqliteStatement::integer(const char *column) const
{
    return integerAt(columnIndex(column));
}

qint64 SqliteStatement::integerAt(int index) const
{
    // Without this check SQLite would convert: NULL would read as 0 and the text "12abc" as 12.
    if (typeAt(index) != SQLITE_INTEGER)
        throw TypeError(QStringLiteral("Column %1 is not an integer").arg(QString::fromUtf8(sqlite3_column_name(stmt_, index))));
    return sqlite3_column_int64(stmt_, index);
}

std::optional<qint64> SqliteStatement::optionalInteger(const char *column) const
{
    if (isNull(column))
        return std::nullopt;
    return integer(column);
}

QString SqliteStatement::text(const char *column) const
{
    const int index = columnIndex(column);
    if (typeAt(index) != SQLITE_TEXT)
        throw TypeError(QStringLiteral("Column %1 is not text").arg(QLatin1StringView(column)));
    return textAt(index);
}

std::optional<QString> SqliteStatement::optionalText(const char *column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::optional<QString> SqliteStatement::optionalTextAt(int index) const
{
    switch (typeAt(index)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_TEXT:
        return textAt(index);
    default:
        throw TypeError(QStringLiteral("Column %1 is not text").arg(QString::fromUtf8(sqlite3_column_name(stmt_, index))));
    }
}

SqliteConnection::SqliteConnection(const QString &path)
{
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // The message belongs to the handle, so it is copied before closing. SQLite usually
        // supplies a handle even when opening fails, and the destructor won't run.
        const SqliteError error(rc, QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw error;
    }
    // Later errors carry extended codes: a unique violation is 2067, not 19; 2067 & 0xff gives 19.
    sqlite3_extended_result_codes(db_, 1);
}

SqliteConnection::~SqliteConnection()
{
    statements_.clear();
    sqlite3_close_v2(db_);
}

void SqliteConnection::execute(const QByteArray &sql)
{
    const int rc = sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        raise(db_, rc);
}

SqliteStatement &SqliteConnection::query(const QString &sql, std::initializer_list<SqlValue> values)
{
    auto found = statements_.find(sql);
    if (found == statements_.end())
        found = statements_.emplace(sql, std::make_unique<SqliteStatement>(db_, sql)).first;
    // Callers using the same SQL text share one statement, so a nested query with that text
    // restarts the outer read.
    found->second->bindAll(values);
    return *found->second;
}

int SqliteConnection::run(const QString &sql, std::initializer_list<SqlValue> values)
{
    SqliteStatement &statement = query(sql, values);
    while (statement.next()) {
    }
    // SQLite leaves this count untouched for statements other than INSERT, UPDATE or DELETE, so
    // after those it is an earlier statement's.
    return sqlite3_changes(db_);
}

bool SqliteConnection::inTransaction() const
{
    return !sqlite3_get_autocommit(db_);
}

void SqliteConnection::begin()
{
    // Takes the write lock up front, so contention fails here rather than at the first write.
    run(QStringLiteral("BEGIN IMMEDIATE"));
}

void SqliteConnection::commit()
{
    run(QStringLiteral("COMMIT"));
}

void SqliteConnection::rollbackQuietly() noexcept
{
    // Some errors make SQLite roll back by itself, and a second ROLLBACK would fail. The result is
    // ignored so the original exception survives.
    if (!sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteConnection::close()
{
    // Unfinalized statements would make sqlite3_close fail as busy. This invalidates references
    // obtained from query(); on failure db_ stays set.
    statements_.clear();
    const int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK)
        raise(db_, rc);
    db_ = nullptr;
}

} // namespace corvane
