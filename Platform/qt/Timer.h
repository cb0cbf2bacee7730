#pragma once
// A timer firing on the window thread.
#include <QTimer>

#include <functional>

class TTimer {
public:
    TTimer();

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    unsigned Interval() const { return FInterval; }
    // 0 stops the timer, as a period of nothing.
    void SetInterval(unsigned milliseconds);

    std::function<void()> OnTimer;

private:
    void Restart();

    QTimer FTimer;
    unsigned FInterval = 1000;
    bool FEnabled = true;
};
