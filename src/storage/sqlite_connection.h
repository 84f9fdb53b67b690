#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace corvane {

// An error reported by the database engine, raised unchanged: its code and its own message.
class SqliteError : public CorvaneError {
public:
    SqliteError(int code, QString message);
    int code() const noexcept { return code_; }

private:
    int code_;
};

using SqlValue = std::variant<std::nullptr_t, qint64, QString, QByteArray>;

// A prepared statement. Values are always bound, never spliced into the text. Column reads are
// type-strict: a value of another storage class is a TypeError.
class SqliteStatement {
public:
    SqliteStatement(sqlite3 *db, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // Resets the statement and binds `values` to its parameters in order.
    void bindAll(std::initializer_list<SqlValue> values);
    // Advances to the next row; false once the statement is done.
    bool next();
    // Ends a read early, so it holds no snapshot of the database.
    void reset();

    // Resets the statement when the scope ends: a read that stops early, or whose row mapping
    // throws, keeps no snapshot open (which would stall checkpoints and fail closing).
    class ResetOnExit {
    public:
        explicit ResetOnExit(SqliteStatement &statement) : statement_(statement) {}
        ~ResetOnExit() { statement_.reset(); }
        ResetOnExit(const ResetOnExit &) = delete;
        ResetOnExit &operator=(const ResetOnExit &) = delete;

    private:
        SqliteStatement &statement_;
    };

    int columnIndex(const char *name) const;
    bool isNull(const char *column) const;
    qint64 integer(const char *column) const;
    std::optional<qint64> optionalInteger(const char *column) const;
    QString text(const char *column) const;
    std::optional<QString> optionalText(const char *column) const;
    // Columns by position, for single-column queries.
    qint64 integerAt(int index) const;
    std::optional<QString> optionalTextAt(int index) const;

private:
    int typeAt(int index) const;
    QString textAt(int index) const;

    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
    std::unordered_map<std::string, int> columns_;
};

// One connection. Statements are prepared once and cached by their text.
class SqliteConnection {
public:
    // Opens (or creates) the file read-write; a failure leaves no connection behind.
    explicit SqliteConnection(const QString &path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Runs SQL that returns no rows we need (pragmas, DDL). The buffer is not kept.
    void execute(const QByteArray &sql);
    // The cached statement for `sql`, reset and with `values` bound.
    SqliteStatement &query(const QString &sql, std::initializer_list<SqlValue> values = {});
    // Runs a statement to its end; returns how many rows it changed.
    int run(const QString &sql, std::initializer_list<SqlValue> values = {});

    // BEGIN IMMEDIATE, the body, COMMIT; on any failure ROLLBACK and the failure again.
    template <typename Body>
    decltype(auto) transaction(Body &&body);

    bool inTransaction() const;
    void close();
    bool isOpen() const { return db_ != nullptr; }
    sqlite3 *handle() const { return db_; }

private:
    void begin();
    void commit();
    void rollbackQuietly() noexcept;

    sqlite3 *db_ = nullptr;
    std::unordered_map<QString, std::unique_ptr<SqliteStatement>> statements_;
};

template <typename Body>
decltype(auto) SqliteConnection::transaction(Body &&body)
{
    begin();
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            commit();
        } else {
            auto result = body();
            commit();
            return result;
        }
    } catch (...) {
        rollbackQuietly();
        throw;
    }
}

} // namespace corvane
