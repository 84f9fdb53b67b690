// The promises a fuzz target checks: a broken one names its place, then aborts, so that the
// fuzzer keeps the input as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void require(bool condition, const char *file = __builtin_FILE(), int line = __builtin_LINE())
{
    if (condition)
        return;
    std::fprintf(stderr, "broken promise at %s:%d\n", file, line);
    std::abort();
}
