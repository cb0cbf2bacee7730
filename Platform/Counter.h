#pragma once
// The high-resolution counter: a monotonic tick count and its ticks per second.
#include <cstdint>
#include <ctime>

inline int64_t QueryCounter()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline int64_t CounterFrequency() { return 1000000000; }
