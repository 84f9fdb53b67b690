#pragma once

struct sqlite3;

namespace corvane {

// Registers with one connection the tokenizer of the short-search index, as "corvane_short_text"
// (the name stored in every account file's schema, so it never changes), and the SQL function
// corvane_fold(text), the same folding applied to a whole text.
//
// Letters are folded to lower case exactly as the trigram index of longer searches folds them:
// the folding is read from the engine's trigram tokenizer itself, so "ä" and "Ä" find each other
// whatever the length of the search. A document becomes every single character and every pair
// of neighbouring characters of each column, spaces and punctuation included, folded; a query is
// one token, folded the same way. A search of one or two characters therefore finds exactly the
// columns in which the folded query occurs in the folded column, as
// instr(corvane_fold(column), corvane_fold(query)) finds them.
void registerShortTextTokenizer(sqlite3 *db);

} // namespace corvane
