#pragma once

#include <cstdio>
#include <fstream>
#include <string>

namespace corvane::bench {

enum class Goal { atMost, atLeast };

// Prints one figure with its target, e.g. "page of 50 new messages: 4.20 ms (target <= 5 ms): met".
inline void report(const std::string &figure, double value, const char *unit, Goal goal, double target)
{
    const bool met = goal == Goal::atMost ? value <= target : value >= target;
    std::printf("%s: %.2f %s (target %s %g %s): %s\n", figure.c_str(), value, unit, goal == Goal::atMost ? "<=" : ">=", target,
                unit, met ? "met" : "MISSED");
    std::fflush(stdout);
}

// A figure without a target, for reference.
inline void note(const std::string &figure, double value, const char *unit)
{
    std::printf("%s: %.2f %s\n", figure.c_str(), value, unit);
    std::fflush(stdout);
}

// What this process has written so far: bytes that reached the block layer (the page cache
// counts a page when it first turns dirty) and bytes handed to write calls.
struct DiskWrites {
    long long device = 0;
    long long calls = 0;
};

inline DiskWrites diskWrites()
{
    DiskWrites writes;
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "write_bytes:")
            writes.device = value;
        else if (key == "wchar:")
            writes.calls = value;
    }
    return writes;
}

} // namespace corvane::bench
