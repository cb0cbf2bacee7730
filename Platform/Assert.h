#pragma once
// Internal invariants of the update engine. A failed one names the expression and the
// engine's source unit, and ends the process: there is no sane way to go on.

[[noreturn]] void AssertionFailed(const char* expression, const char* unit, int line);

#define ENGINE_ASSERT(expr) \
    ((expr) ? static_cast<void>(0) : AssertionFailed(#expr, "Units/DownloaderThread", __LINE__))
