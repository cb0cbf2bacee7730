/*
 * Runs OnTimer periodically through a QTimer; construction and both setters go through Restart,
 * beginning a new period.
 */
#include "Platform/qt/Timer.h"

#include <climits>

TTimer::TTimer()
{
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
        if (OnTimer)
            OnTimer();
    });
    Restart();
}

void TTimer::SetEnabled(bool enabled)
{
    FEnabled = enabled;
    Restart();
}

void TTimer::SetInterval(unsigned milliseconds)
{
    FInterval = milliseconds;
    Restart();
}

void TTimer::Restart()
{
    FTimer.stop();
    // QTimer takes an int, so longer intervals are capped.
    if (FEnabled && FInterval > 0)
        FTimer.start(static_cast<int>(FInterval > INT_MAX ? INT_MAX : FInterval));
}
