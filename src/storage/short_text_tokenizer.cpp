#include "storage/short_text_tokenizer.h"

#include "storage/sqlite_connection.h"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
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

inline Character characterAt(const char *text, int at, int size)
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

// Writes `code` as UTF-8 at `out`; returns the end of what was written.
char *writeUtf8(char *out, char32_t code)
{
    if (code < 0x80) {
        *out++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (code >> 18));
        *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// The case folding of the engine's trigram tokenizer, which the index of longer searches uses,
// for every character that has case in any version of Unicode (all lie in the first two planes).
// It is read from that tokenizer instead of being written down here, so the short searches fold
// exactly as the long ones do, whichever engine the program is built with: every character is
// tokenized in a row, and the trigram that starts at a character starts with that character
// folded. Reading it takes some milliseconds, so it waits for the first text to fold instead of
// delaying the first opening of a database.
class TrigramFolding {
    static constexpr char32_t kCased = 0x20000;

public:
    explicit TrigramFolding(fts5_api *api)
    {
        void *userData = nullptr;
        if (api->xFindTokenizer(api, "trigram", &userData, &trigram_) != SQLITE_OK ||
            trigram_.xCreate(userData, nullptr, 0, &instance_) != SQLITE_OK)
            throw StateError(QStringLiteral("The trigram tokenizer is not available"));
    }
    ~TrigramFolding() { trigram_.xDelete(instance_); }
    TrigramFolding(const TrigramFolding &) = delete;
    TrigramFolding &operator=(const TrigramFolding &) = delete;

    // The most bytes `size` bytes of text take once folded: a character of two bytes may fold to
    // one of three, no character grows more.
    static std::size_t foldedRoom(int size) { return static_cast<std::size_t>(size) * 3 / 2 + 1; }

    struct Table;
    // The folding itself, read at the first call; none when the tokenizer failed to give it.
    const Table *table() const
    {
        std::call_once(reading_, [this] { read_ = read(); });
        return read_ ? &table_ : nullptr;
    }

    struct Table {
        char32_t fold(char32_t code) const
        {
            if (code >= kCased)
                return code;
            const auto &block = blocks[code >> 8];
            return block ? block[code & 0xFF] : code;
        }

        // Writes the characters of `text[start, end)` folded to `out`, which has room for
        // foldedRoom(end - start) bytes; returns the number of bytes written. A byte that starts
        // no character that folds, continuation bytes included, is copied as it is.
        std::size_t fold(char *out, const char *text, int start, int end) const
        {
            char *const first = out;
            for (int at = start; at < end;) {
                const auto byte = static_cast<unsigned char>(text[at]);
                switch (byteKind[byte]) {
                case kCopied:
                    *out++ = static_cast<char>(byte);
                    ++at;
                    continue;
                case kAsciiCapital:
                    *out++ = static_cast<char>(byte + ('a' - 'A'));
                    ++at;
                    continue;
                default:
                    break;
                }
                const Character character = characterAt(text, at, end);
                const char32_t folded = character.valid ? fold(character.code) : character.code;
                if (folded == character.code) {
                    std::memcpy(out, text + at, static_cast<std::size_t>(character.length));
                    out += character.length;
                } else {
                    out = writeUtf8(out, folded);
                }
                at += character.length;
            }
            return static_cast<std::size_t>(out - first);
        }

        // Whether folding leaves `text[0, size)` as it is.
        bool foldsToItself(const char *text, int size) const
        {
            for (int at = 0; at < size;) {
                const auto byte = static_cast<unsigned char>(text[at]);
                if (byteKind[byte] == kCopied) {
                    ++at;
                    continue;
                }
                if (byteKind[byte] == kAsciiCapital)
                    return false;
                const Character character = characterAt(text, at, size);
                if (character.valid && fold(character.code) != character.code)
                    return false;
                at += character.length;
            }
            return true;
        }

        void set(char32_t code, char32_t folded)
        {
            auto &block = blocks[code >> 8];
            if (!block) {
                block = std::make_unique<char32_t[]>(256);
                for (char32_t i = 0; i < 256; ++i)
                    block[i] = (code & ~char32_t(0xFF)) | i;
            }
            block[code & 0xFF] = folded;
        }

        // Blocks of 256 code points; a block without any character that folds is left out.
        std::array<std::unique_ptr<char32_t[]>, kCased / 256> blocks;
        // What each byte asks of the folding, so that text of characters that never fold (most
        // of Chinese and Japanese) is copied a byte at a time without being decoded.
        enum ByteKind : unsigned char { kCopied, kAsciiCapital, kMayFold };
        std::array<ByteKind, 256> byteKind{};
    };

private:
    struct Probe {
        Table *table;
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
                probe.table->set(code, folded.code);
            return SQLITE_OK;
        }
    };

    bool read() const
    {
        Probe probe{&table_, {}, 0};
        std::string text;
        for (char32_t code = 1; code < kCased; ++code) {
            if (code >= 0xD800 && code <= 0xDFFF)
                continue;
            char encoded[4];
            text.append(encoded, static_cast<std::size_t>(writeUtf8(encoded, code) - encoded));
            probe.codes.push_back(code);
        }
        // Two more characters, so the last ones start trigrams too.
        text += "  ";
        const int rc = trigram_.xTokenize(instance_, &probe, FTS5_TOKENIZE_DOCUMENT, text.data(),
                                          static_cast<int>(text.size()), &Probe::token);
        if (rc != SQLITE_OK || probe.next != probe.codes.size())
            return false;
        for (int byte = 0; byte < 0x80; ++byte)
            table_.byteKind[byte] = table_.fold(char32_t(byte)) == char32_t(byte) ? Table::kCopied : Table::kAsciiCapital;
        for (char32_t code = 0x80; code < kCased; ++code) {
            if (table_.fold(code) == code)
                continue;
            char encoded[4];
            writeUtf8(encoded, code);
            table_.byteKind[static_cast<unsigned char>(encoded[0])] = Table::kMayFold;
        }
        return true;
    }

    // The trigram tokenizer's instance keeps no tie to the connection it was made on.
    fts5_tokenizer trigram_{};
    Fts5Tokenizer *instance_ = nullptr;
    mutable std::once_flag reading_;
    mutable bool read_ = false;
    mutable Table table_;
};

using TokenCallback = int (*)(void *, int, const char *, int, int, int);

int emitFolded(const TrigramFolding::Table &folding, void *context, TokenCallback addToken, const char *text,
               int start, int end)
{
    // A document's tokens are one or two characters; only a query may be longer.
    char small[32];
    std::string large;
    char *token = small;
    if (TrigramFolding::foldedRoom(end - start) > sizeof small) {
        large.resize(TrigramFolding::foldedRoom(end - start));
        token = large.data();
    }
    const std::size_t size = folding.fold(token, text, start, end);
    return addToken(context, 0, token, static_cast<int>(size), start, end);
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
    if (size <= 0)
        return SQLITE_OK;
    const TrigramFolding::Table *folding = reinterpret_cast<const TrigramFolding *>(instance)->table();
    if (!folding)
        return SQLITE_ERROR;
    if (flags & FTS5_TOKENIZE_QUERY) {
        // The whole query is one token: one character, or a pair as the documents hold it.
        return emitFolded(*folding, context, addToken, text, 0, size);
    }
    int at = 0;
    int length = characterAt(text, at, size).length;
    while (at < size) {
        const int next = at + length;
        int rc = emitFolded(*folding, context, addToken, text, at, next);
        if (rc != SQLITE_OK)
            return rc;
        if (next < size) {
            const int nextLength = characterAt(text, next, size).length;
            rc = emitFolded(*folding, context, addToken, text, at, next + nextLength);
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
    const TrigramFolding::Table *folding = static_cast<const TrigramFolding *>(sqlite3_user_data(context))->table();
    if (!folding) {
        sqlite3_result_error(context, "The trigram tokenizer's case folding could not be read", -1);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(values[0]));
    const int size = sqlite3_value_bytes(values[0]);
    // Most text is searched for more often than it changes case: returned as it is, uncopied.
    if (folding->foldsToItself(text, size)) {
        sqlite3_result_value(context, values[0]);
        return;
    }
    auto *folded = static_cast<char *>(sqlite3_malloc64(TrigramFolding::foldedRoom(size)));
    if (!folded) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const std::size_t length = folding->fold(folded, text, 0, size);
    sqlite3_result_text64(context, folded, length, sqlite3_free, SQLITE_UTF8);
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
