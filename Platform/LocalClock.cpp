/*
 * Turns local time into minutes, 13:05 into 785; a failed conversion gives 0, like midnight.
 */
#include "Platform/LocalClock.h"

#include <ctime>

int LocalMinuteOfDay()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local))
        return 0;
    return local.tm_hour * 60 + local.tm_min;
}
