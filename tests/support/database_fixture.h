/*
 * Supplies fixed keys, messages and drafts, and a fixture that creates a new encrypted account
 * database for each test. The fixture and RawAccountConnection both use testKey() by default, so a
 * raw connection to file_ can read what went in through db_.
 */
#pragma once

#include "storage/encrypted_account_database.h"
#include "storage/sqlite_connection.h"
#include "support/qt_printers.h"
#include "support/temp_dir.h"

#include <QStringList>

namespace corvane::testing {

// 32 bytes: 0x01 followed by 31 times `fill`. Another `fill` gives a wrong key for a file made
// with the default one.
inline QByteArray testKey(char fill = 0x5a)
{
    QByteArray key(32, fill);
    key[0] = 0x01;
    return key;
}

inline QDateTime at(qint64 millis)
{
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
}

inline LocalMailMessage message(const QString &id, qint64 receivedMillis, const QString &subject = QStringLiteral("subject"),
                                const QString &body = QStringLiteral("body"))
{
    // The remaining fields follow from the arguments: id "a" gets the provider id "p-a", and a
    // body of 200 characters gets its first 160 as preview.
    return LocalMailMessage{
        .id = id,
        .providerMessageId = QStringLiteral("p-") + id,
        .mailboxId = QStringLiteral("inbox"),
        .threadId = QString(),
        .sender = QStringLiteral("alice@example.com"),
        .recipients = {QStringLiteral("bob@example.org")},
        .subject = subject,
        .preview = body.left(160),
        .bodyPlain = body,
        .bodyHtml = std::nullopt,
        .receivedAt = at(receivedMillis),
    };
}

inline LocalDraft draft(const QString &id, qint64 revision, qint64 updatedMillis = 1'000)
{
    return LocalDraft{id, {QStringLiteral("bob@example.org")}, QStringLiteral("周报"), QStringLiteral("正文"), revision,
                      at(updatedMillis)};
}

// A second, raw connection to an account file, to read or damage what the app stored there.
class RawAccountConnection : public SqliteConnection {
public:
    explicit RawAccountConnection(const QString &file, const QByteArray &key = testKey()) : SqliteConnection(file)
    {
        // The cipher has to be chosen before the key is set, and both must come before the first
        // statement that reads the file. The key is passed as 64 hex digits.
        execute("PRAGMA cipher = 'chacha20'");
        execute("PRAGMA key = 'raw:" + key.toHex() + "'");
    }

    // The first column of the first row, or none.
    std::optional<QString> textOf(const QString &sql, std::initializer_list<SqlValue> values = {})
    {
        SqliteStatement &statement = query(sql, values);
        if (!statement.next())
            return std::nullopt;
        // The value is taken while the statement still stands on its row; the reset then ends the
        // read, so that it does not linger into later work on the file.
        auto value = statement.optionalTextAt(0);
        statement.reset();
        return value;
    }
};

// A database in a fresh directory, with one inbox mailbox.
class DatabaseTest : public TempDirTest {
protected:
    void SetUp() override
    {
        file_ = path(QStringLiteral("account/mail.db"));
        db_ = EncryptedAccountDatabase::createNew(file_, testKey());
        // The id is the one message() puts into mailboxId, so its messages belong to a mailbox
        // that exists.
        db_->saveMailboxes({Mailbox{QStringLiteral("inbox"), QString(), QStringLiteral("INBOX"), QStringLiteral("收件箱"),
                                    MailboxKind::inbox}});
    }

    // Keeps the order of the messages, so comparing the result also checks sorting.
    QStringList ids(const QList<LocalMailMessage> &messages) const
    {
        QStringList list;
        for (const auto &m : messages)
            list.append(m.id);
        return list;
    }

    QString file_;
    std::unique_ptr<EncryptedAccountDatabase> db_;
};

} // namespace corvane::testing
