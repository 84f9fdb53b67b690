#pragma once

#include <QString>

namespace corvane::bench {

// The local id of benchmark account `index`.
QString benchAccountId(int index);

// A data root holding `accounts` accounts of `messages` cached messages each, every database with
// benchKey(). Made once from the corpus database and kept in the benchmark cache; the caller
// puts the keys where its repository looks for them.
QString benchAccountDataRoot(int accounts, int messages);

} // namespace corvane::bench
