#pragma once
// Wakes Qt's event loop whenever a worker hands a call to the window thread, and runs the
// waiting calls (CheckSynchronize) from that loop. Construct one on the window thread after
// the application object; its destruction stops the wake-ups.
#include <memory>

class PumpWakeUp {
public:
    PumpWakeUp();
    ~PumpWakeUp();
    PumpWakeUp(const PumpWakeUp&) = delete;
    PumpWakeUp& operator=(const PumpWakeUp&) = delete;

    struct Target;

private:
    std::shared_ptr<Target> FTarget;
};
