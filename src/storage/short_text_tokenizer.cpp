#include "storage/short_text_tokenizer.h"

#include "storage/sqlite_connection.h"

#include <sqlite3.h>

#include <string>

namespace corvane {

namespace {

// The same folding as the engine's built-in lower() without ICU: ASCII letters only.
char foldAscii(char byte)
{
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// Length of the UTF-8 sequence starting at `text[at]`; a malformed byte counts as one character.
int characterLength(const char *text, int at, int size)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const int length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    if (at + length > size)
        return 1;
    for (int i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
            return 1;
    }
    return length;
}

using TokenCallback = int (*)(void *, int, const char *, int, int, int);

int emitFolded(void *context, TokenCallback addToken, const char *text, int start, int end)
{
    std::string token(text + start, static_cast<std::size_t>(end - start));
    for (char &byte : token)
        byte = foldAscii(byte);
    return addToken(context, 0, token.data(), static_cast<int>(token.size()), start, end);
}

int tokenize(Fts5Tokenizer *, void *context, int flags, const char *text, int size, TokenCallback addToken)
{
    if (size <= 0)
        return SQLITE_OK;
    if (flags & FTS5_TOKENIZE_QUERY) {
        // The whole query is one token: one character, or a pair as the documents hold it.
        return emitFolded(context, addToken, text, 0, size);
    }
    int at = 0;
    int length = characterLength(text, at, size);
    while (at < size) {
        const int next = at + length;
        int rc = emitFolded(context, addToken, text, at, next);
        if (rc != SQLITE_OK)
            return rc;
        if (next < size) {
            const int nextLength = characterLength(text, next, size);
            rc = emitFolded(context, addToken, text, at, next + nextLength);
            if (rc != SQLITE_OK)
                return rc;
            length = nextLength;
        }
        at = next;
    }
    return SQLITE_OK;
}

// The tokenizer keeps no state: every instance is the same empty object.
int create(void *, const char **, int, Fts5Tokenizer **out)
{
    static int instance;
    *out = reinterpret_cast<Fts5Tokenizer *>(&instance);
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer *) {}

fts5_api *fullTextApi(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        throw SqliteError(sqlite3_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_bind_pointer(statement, 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (!api)
        throw StateError(QStringLiteral("The full-text engine is not available"));
    return api;
}

} // namespace

void registerShortTextTokenizer(sqlite3 *db)
{
    fts5_api *api = fullTextApi(db);
    fts5_tokenizer tokenizer{create, destroy, tokenize};
    const int rc = api->xCreateTokenizer(api, "corvane_short_text", nullptr, &tokenizer, nullptr);
    if (rc != SQLITE_OK)
        throw SqliteError(rc, QString::fromUtf8(sqlite3_errstr(rc)));
}

} // namespace corvane
