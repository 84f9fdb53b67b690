// libFuzzer target for the short-search tokenizer and corvane_fold, reached through the engine's
// C API as the index reaches them: every token of a document must lie within the text, the
// tokens must be its characters and neighbouring pairs in order, folded text must fold to itself,
// and a query's token must be corvane_fold of the query. For valid UTF-8, a search of one or two
// characters through the product's index must find exactly what instr(corvane_fold(...)) finds.
// The first byte says whether the query is one character or two; it is taken from the start of
// the rest, and the document is what follows it. Any crash, sanitizer report or broken promise
// is a finding.
#include "fuzz_require.h"

#include "storage/account_schema.h"
#include "storage/short_text_tokenizer.h"

#include <QList>
#include <QString>

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Token {
    QByteArray text;
    int start;
    int end;
};

struct Tokens {
    int size; // of the text tokenized
    std::vector<Token> tokens;

    static int add(void *context, int flags, const char *token, int size, int start, int end)
    {
        auto &self = *static_cast<Tokens *>(context);
        require(flags == 0 && token && size > 0);
        require(0 <= start && start < end && end <= self.size);
        // Folding grows a character of two bytes to three at most.
        require(size <= (end - start) * 3 / 2 + 1);
        self.tokens.push_back({QByteArray(token, size), start, end});
        return SQLITE_OK;
    }
};

class Engine {
public:
    Engine()
    {
        require(sqlite3_open(":memory:", &db_) == SQLITE_OK);
        corvane::registerShortTextTokenizer(db_);
        require(sqlite3_exec(db_, corvane::kShortSearchIndex, nullptr, nullptr, nullptr) == SQLITE_OK);
        fts5_api *api = nullptr;
        sqlite3_stmt *statement = prepare("SELECT fts5(?1)");
        sqlite3_bind_pointer(statement, 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
        require(api);
        void *userData = nullptr;
        require(api->xFindTokenizer(api, "corvane_short_text", &userData, &tokenizer_) == SQLITE_OK);
        require(tokenizer_.xCreate(userData, nullptr, 0, &instance_) == SQLITE_OK);
        fold_ = prepare("SELECT corvane_fold(?1)");
        instr_ = prepare("SELECT instr(corvane_fold(?1), corvane_fold(?2)) > 0");
        clear_ = prepare("INSERT INTO messages_short_fts(messages_short_fts) VALUES ('delete-all')");
        insert_ = prepare("INSERT INTO messages_short_fts(rowid, subject, sender, body_plain) VALUES (1, '', '', ?1)");
        match_ = prepare("SELECT count(*) FROM messages_short_fts WHERE messages_short_fts MATCH ?1");
    }

    Tokens tokenize(const QByteArray &text, int flags)
    {
        Tokens found{static_cast<int>(text.size()), {}};
        require(tokenizer_.xTokenize(instance_, &found, flags, text.constData(), static_cast<int>(text.size()),
                                     &Tokens::add) == SQLITE_OK);
        return found;
    }

    QByteArray fold(const QByteArray &text)
    {
        bind(fold_, 1, text);
        require(sqlite3_step(fold_) == SQLITE_ROW);
        const auto *folded = static_cast<const char *>(sqlite3_column_blob(fold_, 0));
        QByteArray result(folded, sqlite3_column_bytes(fold_, 0));
        sqlite3_reset(fold_);
        return result;
    }

    bool foundByInstr(const QByteArray &document, const QByteArray &query)
    {
        bind(instr_, 1, document);
        bind(instr_, 2, query);
        require(sqlite3_step(instr_) == SQLITE_ROW);
        const bool found = sqlite3_column_int(instr_, 0) != 0;
        sqlite3_reset(instr_);
        return found;
    }

    // Through the index, with the query quoted as searches quote it.
    bool foundByIndex(const QByteArray &document, const QByteArray &query)
    {
        require(sqlite3_step(clear_) == SQLITE_DONE);
        sqlite3_reset(clear_);
        bind(insert_, 1, document);
        require(sqlite3_step(insert_) == SQLITE_DONE);
        sqlite3_reset(insert_);
        bind(match_, 1, '"' + QByteArray(query).replace('"', "\"\"") + '"');
        require(sqlite3_step(match_) == SQLITE_ROW);
        const bool found = sqlite3_column_int(match_, 0) > 0;
        sqlite3_reset(match_);
        return found;
    }

private:
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        require(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK);
        return statement;
    }

    static void bind(sqlite3_stmt *statement, int index, const QByteArray &text)
    {
        require(sqlite3_bind_text64(statement, index, text.constData(), static_cast<sqlite3_uint64>(text.size()),
                                    SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK);
    }

    sqlite3 *db_ = nullptr;
    fts5_tokenizer tokenizer_{};
    Fts5Tokenizer *instance_ = nullptr;
    sqlite3_stmt *fold_ = nullptr;
    sqlite3_stmt *instr_ = nullptr;
    sqlite3_stmt *clear_ = nullptr;
    sqlite3_stmt *insert_ = nullptr;
    sqlite3_stmt *match_ = nullptr;
};

// A document's tokens: each character, then the pair it starts, the characters covering the
// text without gaps; each token is its slice of the text folded, and folds to itself.
void checkDocument(Engine &engine, const QByteArray &text)
{
    const Tokens found = engine.tokenize(text, FTS5_TOKENIZE_DOCUMENT);
    int at = 0;
    for (std::size_t i = 0; i < found.tokens.size(); ++i) {
        const Token &single = found.tokens[i];
        require(single.start == at);
        at = single.end;
        if (i + 1 < found.tokens.size() && found.tokens[i + 1].start == single.start) {
            const Token &pair = found.tokens[++i];
            require(pair.end > single.end && i + 1 < found.tokens.size() && found.tokens[i + 1].start == single.end &&
                    found.tokens[i + 1].end == pair.end);
        }
        require(single.end - single.start <= 4);
    }
    require(at == text.size());
    for (const Token &token : found.tokens) {
        require(token.text == engine.fold(text.mid(token.start, token.end - token.start)));
        require(engine.fold(token.text) == token.text);
    }
}

bool validUtf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Engine engine;
    if (size == 0)
        return 0;
    const QByteArray text(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    checkDocument(engine, text);

    const Tokens query = engine.tokenize(text, FTS5_TOKENIZE_QUERY);
    require(text.isEmpty() ? query.tokens.empty()
                           : query.tokens.size() == 1 && query.tokens[0].start == 0 && query.tokens[0].end == text.size()
                                 && query.tokens[0].text == engine.fold(text));

    // The engine reads a MATCH expression as a C string, and searches come from typed text.
    if (!validUtf8(text) || text.contains('\0'))
        return 0;
    const QList<uint> characters = QString::fromUtf8(text).toUcs4();
    const qsizetype length = 1 + (data[0] & 1);
    if (characters.size() < length)
        return 0;
    const QByteArray shortQuery = QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()), length).toUtf8();
    const QByteArray document = text.mid(shortQuery.size());
    require(engine.foundByIndex(document, shortQuery) == engine.foundByInstr(document, shortQuery));
    return 0;
}
