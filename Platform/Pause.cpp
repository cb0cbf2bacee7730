/*
 * Splits the milliseconds for nanosleep: 1500 becomes 1 s and 500000000 ns.
 */
#include "Platform/Pause.h"

#include <time.h>

void Pause(long milliseconds)
{
    const timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}
