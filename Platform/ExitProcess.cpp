/*
 * Writes out every open C output stream, then ends without cleanup.
 */
#include "Platform/ExitProcess.h"

#include <cstdio>
#include <cstdlib>

void ExitProcess(int exitCode)
{
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
