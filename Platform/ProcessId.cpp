/*
 * Narrows getpid's pid_t to int, sparing callers the system header.
 */
#include "Platform/ProcessId.h"

#include <unistd.h>

int ProcessId()
{
    return static_cast<int>(getpid());
}
