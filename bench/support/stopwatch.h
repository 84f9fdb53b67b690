#pragma once

#include <chrono>

#include <time.h>

namespace corvane::bench {

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double elapsedMs() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// CPU time of the calling thread: on a machine that other work keeps busy it moves far less
// than wall time, so two builds compare better by it.
class CpuStopwatch {
public:
    CpuStopwatch() : start_(now()) {}
    double elapsedMs() const { return now() - start_; }

private:
    static double now()
    {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return double(time.tv_sec) * 1000.0 + double(time.tv_nsec) / 1e6;
    }
    double start_;
};

} // namespace corvane::bench
