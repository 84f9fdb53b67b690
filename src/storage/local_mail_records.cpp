/*
 * Turns database rows and JSON snapshots into message, draft and queue records, and a draft back
 * into a snapshot. The row readers fetch columns by name from the statement they are given, so a
 * query must return every column its reader names. A queue entry nests the two forms: its row
 * carries the draft as JSON text, which is parsed and then read by the snapshot reader. Malformed
 * snapshot fields and unknown queue states end in an exception, not in a default value.
 */
#include "storage/local_mail_records.h"

#include "storage/sqlite_connection.h"

namespace corvane {

namespace {

// The reference points into the snapshot, so it must be used before that value changes or goes
// away. A missing key and a value of another type raise the same error.
const std::string &snapshotText(const Json &snapshot, const char *key)
{
    const auto found = snapshot.find(key);
    if (found == snapshot.end() || !found->is_string())
        throw TypeError(QStringLiteral("Outbox snapshot field %1 is not text").arg(QLatin1StringView(key)));
    return found->get_ref<const std::string &>();
}

// A number written with a fraction is refused even when it is whole: 3 passes, 3.0 throws.
qint64 snapshotInteger(const Json &snapshot, const char *key)
{
    const auto found = snapshot.find(key);
    if (found == snapshot.end() || !found->is_number_integer())
        throw TypeError(QStringLiteral("Outbox snapshot field %1 is not an integer").arg(QLatin1StringView(key)));
    return found->get<qint64>();
}

} // namespace

qint64 toStoredMillis(const QDateTime &instant)
{
    return instant.toMSecsSinceEpoch();
}

// The result is in UTC whatever zone the stored time had: 1500 gives 00:00:01.500 on 1 January
// 1970.
QDateTime fromStoredMillis(qint64 millis)
{
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
}

// Flags are true only for a stored 1; any other number reads as false.
LocalMailMessage LocalMailMessage::fromRow(const SqliteStatement &row)
{
    return LocalMailMessage{
        .id = row.text("id"),
        .providerMessageId = row.text("provider_message_id"),
        .mailboxId = row.optionalText("mailbox_id"),
        .threadId = row.optionalText("thread_id"),
        .sender = row.text("sender"),
        .recipients = stringListFromJson(parseJson(row.text("recipients_json"))),
        .subject = row.text("subject"),
        .preview = row.text("preview"),
        .bodyPlain = row.optionalText("body_plain"),
        .bodyHtml = row.optionalText("body_html"),
        .receivedAt = fromStoredMillis(row.integer("received_at")),
        .isRead = row.integer("is_read") == 1,
        .isStarred = row.integer("is_starred") == 1,
        .category = row.optionalText("category"),
        .hasAttachments = row.integer("has_attachments") == 1,
    };
}

LocalDraft LocalDraft::fromRow(const SqliteStatement &row)
{
    return LocalDraft{
        .id = row.text("id"),
        .recipients = stringListFromJson(parseJson(row.text("recipients_json"))),
        .subject = row.text("subject"),
        .body = row.text("body_plain"),
        .revision = row.integer("revision"),
        .updatedAt = fromStoredMillis(row.integer("updated_at")),
    };
}

LocalDraft LocalDraft::fromSnapshot(const Json &snapshot)
{
    if (!snapshot.is_object())
        throw TypeError(QStringLiteral("Outbox snapshot is not an object"));
    // Unlike the other fields, a missing list does not throw here: it is passed on as JSON null,
    // and stringListFromJson decides the outcome.
    const auto recipients = snapshot.find("recipients");
    return LocalDraft{
        .id = fromUtf8String(snapshotText(snapshot, "id")),
        .recipients = stringListFromJson(recipients == snapshot.end() ? Json() : *recipients),
        .subject = fromUtf8String(snapshotText(snapshot, "subject")),
        .body = fromUtf8String(snapshotText(snapshot, "body")),
        .revision = snapshotInteger(snapshot, "revision"),
        .updatedAt = fromStoredMillis(snapshotInteger(snapshot, "updated_at")),
    };
}

// The keys and value types must stay in step with fromSnapshot, which looks them up by the same
// names.
Json LocalDraft::toSnapshot() const
{
    Json snapshot = Json::object();
    snapshot["id"] = toUtf8String(id);
    snapshot["recipients"] = toJsonArray(recipients);
    snapshot["subject"] = toUtf8String(subject);
    snapshot["body"] = toUtf8String(body);
    snapshot["revision"] = revision;
    snapshot["updated_at"] = toStoredMillis(updatedAt);
    return snapshot;
}

LocalOutboxItem LocalOutboxItem::fromRow(const SqliteStatement &row)
{
    const QString stateName = row.text("state");
    // The name is checked before the snapshot is parsed, and no fallback state is chosen for an
    // unknown one.
    const auto state = enumFromName<OutboxState>(stateName);
    if (!state)
        throw FormatError(QStringLiteral("Unknown outbox state"));
    return LocalOutboxItem{
        .id = row.text("id"),
        .draft = LocalDraft::fromSnapshot(parseJson(row.text("snapshot_json"))),
        .scheduledFor = fromStoredMillis(row.integer("scheduled_for")),
        .undoUntil = fromStoredMillis(row.integer("undo_until")),
        .state = *state,
        .attempts = row.integer("attempts"),
        .idempotencyKey = row.text("idempotency_key"),
    };
}

} // namespace corvane
