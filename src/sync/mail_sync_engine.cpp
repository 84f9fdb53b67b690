#include "sync/mail_sync_engine.h"

#include "storage/encrypted_account_database.h"
#include "sync/mail_html_text.h"
#include "core/errors.h"

namespace corvane {

namespace {

// A cursor field that must be text when present.
std::optional<QString> cursorText(const std::optional<Json> &cursor, const char *key)
{
    if (!cursor)
        return std::nullopt;
    const auto found = cursor->find(key);
    if (found == cursor->end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw TypeError(QStringLiteral("Sync cursor field %1 is not text").arg(QLatin1StringView(key)));
    return fromUtf8String(found->get_ref<const std::string &>());
}

std::optional<qint64> cursorInteger(const std::optional<Json> &cursor, const char *key)
{
    if (!cursor)
        return std::nullopt;
    const auto found = cursor->find(key);
    if (found == cursor->end() || found->is_null())
        return std::nullopt;
    if (!found->is_number_integer())
        throw TypeError(QStringLiteral("Sync cursor field %1 is not an integer").arg(QLatin1StringView(key)));
    return found->get<qint64>();
}

} // namespace

MailSyncEngine::MailSyncEngine(Account account, MailProviderAdapter &adapter, EncryptedAccountDatabase &database,
                               std::function<void()> onChanged)
    : account_(std::move(account)), adapter_(adapter), database_(database), onChanged_(std::move(onChanged))
{
}

QCoro::Task<void> MailSyncEngine::refreshInbox()
{
    const QList<Mailbox> mailboxes = co_await adapter_.listMailboxes(account_);
    database_.saveMailboxes(mailboxes);
    for (const Mailbox &mailbox : mailboxes) {
        if (mailbox.kind == MailboxKind::inbox)
            co_await refreshMailbox(mailbox);
    }
    // A file written before the short-search index existed gains it a step after each refresh,
    // so no refresh and no opening waits for all of it.
    database_.continueShortSearchIndex();
}

QCoro::Task<void> MailSyncEngine::refreshMailbox(Mailbox mailbox)
{
    const auto cursor = database_.mailboxSyncState(mailbox.id);
    const auto epoch = cursorText(cursor, "epoch");
    const auto highest = cursorInteger(cursor, "highest_uid");
    const auto storedOlder = cursorText(cursor, "older_cursor");
    // Read only when the adapter needs them: a refresh that finds nothing changed does not.
    const CachedMessageIds cached([database = &database_, id = mailbox.id] { return database->cachedProviderMessageIds(id); });

    MailSyncEngine *self = this;
    // Started outside the co_await: g++ 12 destroys a lambda made inside a co_await expression
    // twice when the awaited task is already finished.
    auto refresh = adapter_.refreshMailbox(
        account_, mailbox, cached, highest,
        [self, mailbox](MailDeltaPage page) { return self->receivePage(mailbox, std::move(page)); }, epoch);
    const MailIncrementalResult result = co_await std::move(refresh);

    // Only a completed refresh moves the cursor, so a failed one is delivered again next time.
    database_.saveMailboxSyncState(mailbox.id, result.epoch, result.reset ? result.olderCursor : storedOlder,
                                   result.highestUid, result.unreadCount);
}

QCoro::Task<void> MailSyncEngine::receivePage(Mailbox mailbox, MailDeltaPage page)
{
    applyPage(mailbox, page);
    onChanged_();
    co_return;
}

// A page is written as one transaction: a failure leaves none of it, and its full-text rows
// are written together instead of message by message.
void MailSyncEngine::applyPage(const Mailbox &mailbox, const MailDeltaPage &page)
{
    const auto storedEpoch = cursorText(database_.mailboxSyncState(mailbox.id), "epoch");
    const bool invalidate = storedEpoch && *storedEpoch != page.epoch;
    if (!invalidate && page.messages.isEmpty() && page.removedIds.isEmpty()) {
        // A page of flags only, as most pages of a refresh are: when every flag is as stored,
        // there is nothing to write and no transaction to begin and commit.
        const QList<MailFlagUpdate> changed = database_.changedFlags(page.flagUpdates);
        if (!changed.isEmpty())
            database_.transaction([&] { setFlags(changed); });
        return;
    }
    database_.transaction([&] {
        if (invalidate)
            database_.invalidateMailbox(mailbox.id);
        for (const Message &message : page.messages) {
            const auto stored = database_.readMessage(message.id);
            database_.saveMessage(LocalMailMessage{
                .id = message.id,
                .providerMessageId = message.providerMessageId,
                .mailboxId = mailbox.id,
                .threadId = std::nullopt,
                .sender = message.sender,
                .recipients = message.recipients,
                .subject = message.subject,
                .preview = stored ? stored->preview : QString(),
                .bodyPlain = stored ? stored->bodyPlain : std::nullopt,
                .bodyHtml = stored ? stored->bodyHtml : std::nullopt,
                .receivedAt = message.receivedAt,
                .isRead = message.isRead,
                .isStarred = message.isStarred,
                .category = stored ? stored->category : std::nullopt,
                .hasAttachments = stored ? stored->hasAttachments : false,
            });
        }
        for (const QString &id : page.removedIds)
            database_.deleteMessage(id);
        setFlags(database_.changedFlags(page.flagUpdates));
    });
}

void MailSyncEngine::setFlags(const QList<MailFlagUpdate> &updates)
{
    for (const MailFlagUpdate &update : updates)
        database_.setMessageFlags(update.id, update.isRead, update.isStarred);
}

QCoro::Task<bool> MailSyncEngine::loadOlder(Mailbox mailbox)
{
    const auto olderCursor = cursorText(database_.mailboxSyncState(mailbox.id), "older_cursor");
    if (!olderCursor)
        co_return false;
    const MailDeltaPage page = co_await adapter_.fetchDelta(account_, mailbox, *olderCursor);
    applyPage(mailbox, page);
    database_.saveMailboxSyncState(mailbox.id, page.epoch, page.olderCursor);
    co_return cursorText(database_.mailboxSyncState(mailbox.id), "older_cursor").has_value();
}

QCoro::Task<LocalMailMessage> MailSyncEngine::readBody(QString messageId)
{
    const auto stored = database_.readMessage(messageId);
    if (!stored)
        throw StateError(QStringLiteral("Message unavailable"));
    if (stored->bodyPlain || stored->bodyHtml)
        co_return *stored;

    const Message request{
        .id = stored->id,
        .accountId = account_.id,
        .providerMessageId = stored->providerMessageId,
        .subject = stored->subject,
        .receivedAt = stored->receivedAt,
        .isRead = stored->isRead,
        .isStarred = stored->isStarred,
    };
    const MailBody body = co_await adapter_.fetchBody(account_, request);
    const QString text = body.plainText.isEmpty() ? mailHtmlToText(body.html.value_or(QString())) : body.plainText;
    database_.updateMessageBody(messageId, MailBody{text, body.html, body.attachments});
    const auto updated = database_.readMessage(messageId);
    if (!updated)
        throw StateError(QStringLiteral("Message unavailable"));
    co_return *updated;
}

} // namespace corvane
