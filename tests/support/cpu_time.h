// The processor time this process has used, for bounds on work that must stay cheap.
#pragma once

#include <chrono>
#include <ctime>

namespace corvane::testing {

// User and system time of every thread of the process so far.
inline std::chrono::milliseconds processCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(now.tv_sec)
                                                                 + std::chrono::nanoseconds(now.tv_nsec));
}

} // namespace corvane::testing
