#pragma once
// Wakes Qt's event loop whenever a worker hands a call to the window thread, and runs the
// waiting calls (CheckSynchronize) from that loop. Construct one on the window thread after
// the application object; its destruction stops the wake-ups.
#include <memory>

class TPumpWakeUp {
public:
    TPumpWakeUp();
    ~TPumpWakeUp();
    TPumpWakeUp(const TPumpWakeUp&) = delete;
    TPumpWakeUp& operator=(const TPumpWakeUp&) = delete;

    struct Target;

private:
    std::shared_ptr<Target> FTarget;
};
