#pragma once

struct sqlite3;

namespace corvane {

// Registers the tokenizer of the short-search index with one connection, as
// "corvane_short_text" (the name stored in every account file's schema, so it never changes).
// A document becomes every single character and every pair of neighbouring characters of each
// column, spaces and punctuation included, with ASCII letters folded to lower case; a query is
// one token, folded the same way. A search of one or two characters therefore finds exactly
// the columns in which the folded query occurs as a substring, as the engine's lower() and
// instr() would find it.
void registerShortTextTokenizer(sqlite3 *db);

} // namespace corvane
