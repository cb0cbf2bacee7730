/*
 * Prints a failed assertion to standard error and aborts, running no destructors.
 */
#include "Platform/Assert.h"

#include <cstdio>
#include <cstdlib>

void AssertionFailed(const char* expression, const char* unit, int line)
{
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, unit, line);
    std::fflush(stderr);
    std::abort();
}
