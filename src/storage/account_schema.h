#pragma once

#include <string_view>

namespace corvane {

// The full-text index of searches of three or more characters.
inline constexpr const char *kTrigramIndex = "CREATE VIRTUAL TABLE messages_fts USING fts5("
                                             "message_id UNINDEXED, subject, sender, body_plain, tokenize = 'trigram')";

// Schema version 2 of an account database: the tables, the paging index and the full-text
// index, in creation order.
inline constexpr const char *kAccountSchema[] = {
    "CREATE TABLE account ("
    "id TEXT PRIMARY KEY NOT NULL, provider_id TEXT NOT NULL, address TEXT NOT NULL, display_name TEXT NOT NULL)",
    "CREATE TABLE mailboxes ("
    "id TEXT PRIMARY KEY NOT NULL, provider_mailbox_id TEXT NOT NULL UNIQUE, name TEXT NOT NULL, "
    "kind TEXT NOT NULL, sort_order INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE messages ("
    "id TEXT PRIMARY KEY NOT NULL, provider_message_id TEXT NOT NULL UNIQUE, "
    "mailbox_id TEXT REFERENCES mailboxes(id), thread_id TEXT, sender TEXT NOT NULL, "
    "recipients_json TEXT NOT NULL, subject TEXT NOT NULL, preview TEXT NOT NULL, body_plain TEXT, "
    "body_html TEXT, received_at INTEGER NOT NULL, is_read INTEGER NOT NULL DEFAULT 0, "
    "is_starred INTEGER NOT NULL DEFAULT 0, category TEXT, has_attachments INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE attachments ("
    "id TEXT PRIMARY KEY NOT NULL, message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE, "
    "part_id TEXT NOT NULL, filename TEXT NOT NULL, mime_type TEXT NOT NULL, size_bytes INTEGER NOT NULL, "
    "cache_token TEXT, UNIQUE(message_id, part_id))",
    "CREATE TABLE drafts ("
    "id TEXT PRIMARY KEY NOT NULL, recipients_json TEXT NOT NULL, subject TEXT NOT NULL, "
    "body_plain TEXT NOT NULL, revision INTEGER NOT NULL, updated_at INTEGER NOT NULL)",
    "CREATE TABLE send_queue ("
    "id TEXT PRIMARY KEY NOT NULL, draft_id TEXT NOT NULL REFERENCES drafts(id), "
    "scheduled_for INTEGER NOT NULL, undo_until INTEGER NOT NULL, state TEXT NOT NULL, "
    "attempts INTEGER NOT NULL DEFAULT 0, idempotency_key TEXT NOT NULL UNIQUE, snapshot_json TEXT, "
    "last_error TEXT, receipt_json TEXT)",
    "CREATE TABLE sync_state ("
    "mailbox_id TEXT PRIMARY KEY NOT NULL REFERENCES mailboxes(id), cursor TEXT, last_successful_at INTEGER)",
    "CREATE TABLE category_overrides ("
    "message_id TEXT PRIMARY KEY NOT NULL REFERENCES messages(id) ON DELETE CASCADE, category TEXT NOT NULL)",
    "CREATE INDEX messages_page_idx ON messages(received_at DESC, id DESC)",
    kTrigramIndex,
};

// Indexes beyond the schema's own, made on every opening when missing. They hold no data of
// their own, so files with or without them stay interchangeable. A refresh lists the cached ids
// of a mailbox and re-checks flags by id; without these, both read every whole message row,
// bodies included.
inline constexpr const char *kAccountIndexes[] = {
    "CREATE INDEX IF NOT EXISTS messages_mailbox_idx ON messages(mailbox_id, provider_message_id)",
    "CREATE INDEX IF NOT EXISTS messages_flags_idx ON messages(id, is_read, is_starred)",
};

// The tokenizer of the short-search index with the version of the tokens it makes, kept in the
// index's declaration. Version 2 folds case as the trigram index does; the first folded ASCII
// letters only. An index declared with other tokens is made anew at opening and filled in steps,
// like an index that was missing.
inline constexpr const char *kShortSearchTokenizer = "corvane_short_text 2";

// The index of searches of one or two characters, which the trigram index cannot answer. Its
// rows share the message's rowid, as those of messages_fts do. It keeps neither the text
// (contentless) nor positions (detail = none): a short query is a single token, and which
// messages hold it is all a search needs. Made when missing, so files written without it
// gain it at their next opening.
inline constexpr const char *kShortSearchIndex =
    "CREATE VIRTUAL TABLE IF NOT EXISTS messages_short_fts USING fts5("
    "subject, sender, body_plain, content = '', contentless_delete = 1, detail = none, "
    "tokenize = 'corvane_short_text 2')";
static_assert(std::string_view(kShortSearchIndex).find(kShortSearchTokenizer) != std::string_view::npos);

// The messages that still wait for rows in the short-search index while a file written without
// it gains it: those numbered below the one value held here. Empty once the index is complete.
inline constexpr const char *kShortSearchBacklog = "CREATE TABLE IF NOT EXISTS short_search_backlog(below INTEGER NOT NULL)";

} // namespace corvane
