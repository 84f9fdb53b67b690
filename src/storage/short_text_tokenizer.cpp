#include "storage/short_text_tokenizer.h"

#include "storage/sqlite_connection.h"

#include <sqlite3.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

namespace {

// One character of UTF-8 text: its code point, and its length in bytes. A malformed byte counts
// as a character of one byte that is never folded.
struct Character {
    char32_t code;
    int length;
    bool valid;
};

Character characterAt(const char *text, int at, int size)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {lead, 1, true};
    const int length = lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 0;
    if (length == 0 || at + length > size)
        return {lead, 1, false};
    char32_t code = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return {lead, 1, false};
        code = (code << 6) | (next & 0x3F);
    }
    return {code, length, true};
}

void appendUtf8(std::string &out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The case folding of the engine's trigram tokenizer, which the index of longer searches uses,
// for every character that has case in any version of Unicode (all lie in the first two planes).
// It is read from that tokenizer once per process instead of being written down here, so the
// short searches fold exactly as the long ones do, whichever engine the program is built with:
// every character is tokenized in a row, and the trigram that starts at a character starts with
// that character folded.
class TrigramFolding {
public:
    explicit TrigramFolding(fts5_api *api)
    {
        void *userData = nullptr;
        fts5_tokenizer trigram{};
        Fts5Tokenizer *instance = nullptr;
        if (api->xFindTokenizer(api, "trigram", &userData, &trigram) != SQLITE_OK ||
            trigram.xCreate(userData, nullptr, 0, &instance) != SQLITE_OK)
            throw StateError(QStringLiteral("The trigram tokenizer is not available"));
        Probe probe{this, {}, 0};
        std::string text;
        for (char32_t code = 1; code < kCased; ++code) {
            if (code >= 0xD800 && code <= 0xDFFF)
                continue;
            appendUtf8(text, code);
            probe.codes.push_back(code);
        }
        // Two more characters, so the last ones start trigrams too.
        text += "  ";
        const int rc = trigram.xTokenize(instance, &probe, FTS5_TOKENIZE_DOCUMENT, text.data(),
                                         static_cast<int>(text.size()), &Probe::token);
        trigram.xDelete(instance);
        if (rc != SQLITE_OK || probe.next != probe.codes.size())
            throw StateError(QStringLiteral("The trigram tokenizer's case folding could not be read"));
    }

    char32_t fold(char32_t code) const
    {
        if (code >= kCased)
            return code;
        const auto &block = blocks_[code >> 8];
        return block ? block[code & 0xFF] : code;
    }

    // Appends the characters of `text[start, end)`, folded.
    void appendFolded(std::string &out, const char *text, int start, int end) const
    {
        for (int at = start; at < end;) {
            const char byte = text[at];
            if (static_cast<unsigned char>(byte) < 0x80) {
                out += byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
                ++at;
                continue;
            }
            const Character character = characterAt(text, at, end);
            const char32_t folded = character.valid ? fold(character.code) : character.code;
            if (folded == character.code)
                out.append(text + at, static_cast<std::size_t>(character.length));
            else
                appendUtf8(out, folded);
            at += character.length;
        }
    }

private:
    static constexpr char32_t kCased = 0x20000;

    struct Probe {
        TrigramFolding *folding;
        std::vector<char32_t> codes;
        std::size_t next;

        static int token(void *context, int, const char *token, int size, int, int)
        {
            auto &probe = *static_cast<Probe *>(context);
            if (probe.next >= probe.codes.size() || size <= 0)
                return SQLITE_ERROR;
            const char32_t code = probe.codes[probe.next++];
            const Character folded = characterAt(token, 0, size);
            if (folded.valid && folded.code != code)
                probe.folding->set(code, folded.code);
            return SQLITE_OK;
        }
    };

    void set(char32_t code, char32_t folded)
    {
        auto &block = blocks_[code >> 8];
        if (!block) {
            block = std::make_unique<char32_t[]>(256);
            for (char32_t i = 0; i < 256; ++i)
                block[i] = (code & ~char32_t(0xFF)) | i;
        }
        block[code & 0xFF] = folded;
    }

    // Blocks of 256 code points; a block without any character that folds is left out.
    std::array<std::unique_ptr<char32_t[]>, kCased / 256> blocks_;
};

using TokenCallback = int (*)(void *, int, const char *, int, int, int);

int emitFolded(const TrigramFolding &folding, void *context, TokenCallback addToken, const char *text, int start,
               int end)
{
    thread_local std::string token;
    token.clear();
    folding.appendFolded(token, text, start, end);
    return addToken(context, 0, token.data(), static_cast<int>(token.size()), start, end);
}

// The tokenizer instance is the folding itself, which it only reads.
int create(void *folding, const char **, int, Fts5Tokenizer **out)
{
    *out = static_cast<Fts5Tokenizer *>(folding);
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer *) {}

int tokenize(Fts5Tokenizer *instance, void *context, int flags, const char *text, int size, TokenCallback addToken)
{
    const auto &folding = *reinterpret_cast<const TrigramFolding *>(instance);
    if (size <= 0)
        return SQLITE_OK;
    if (flags & FTS5_TOKENIZE_QUERY) {
        // The whole query is one token: one character, or a pair as the documents hold it.
        return emitFolded(folding, context, addToken, text, 0, size);
    }
    int at = 0;
    int length = characterAt(text, at, size).length;
    while (at < size) {
        const int next = at + length;
        int rc = emitFolded(folding, context, addToken, text, at, next);
        if (rc != SQLITE_OK)
            return rc;
        if (next < size) {
            const int nextLength = characterAt(text, next, size).length;
            rc = emitFolded(folding, context, addToken, text, at, next + nextLength);
            if (rc != SQLITE_OK)
                return rc;
            length = nextLength;
        }
        at = next;
    }
    return SQLITE_OK;
}

void foldFunction(sqlite3_context *context, int, sqlite3_value **values)
{
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(values[0]));
    const int size = sqlite3_value_bytes(values[0]);
    thread_local std::string folded;
    folded.clear();
    static_cast<const TrigramFolding *>(sqlite3_user_data(context))->appendFolded(folded, text, 0, size);
    sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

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
    static const TrigramFolding folding(api);
    void *shared = const_cast<TrigramFolding *>(&folding);
    fts5_tokenizer tokenizer{create, destroy, tokenize};
    int rc = api->xCreateTokenizer(api, "corvane_short_text", shared, &tokenizer, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "corvane_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                        shared, foldFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw SqliteError(rc, QString::fromUtf8(sqlite3_errstr(rc)));
}

} // namespace corvane
