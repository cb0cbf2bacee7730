#include "Platform/Thread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

namespace {

// How a synchronized call ended, handed from the window thread to its caller. What the
// call threw travels as the only reference to it: the window thread lets go of it (its
// catch block ended, its pointer moved here) before the caller may take it, under the
// mutex, so the exception is freed on the caller's side, after everything the window
// thread did with it.
struct CallResult {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    std::exception_ptr error;
};

struct PendingCall {
    std::function<void()> call;
    // Set for Synchronize: the caller waits on it.
    std::shared_ptr<CallResult> done;
};

// The hand-over queue to the window thread, with what wakes it.
struct Pump {
    std::mutex mutex;
    std::condition_variable changed; // a call was posted or a thread finished
    std::deque<PendingCall> calls;
    std::function<void()> wake;
    const std::thread::id mainThread = std::this_thread::get_id();
};

Pump& ThePump()
{
    static Pump pump;
    return pump;
}

// Constructed during static initialisation, on main's thread, so that thread is the window thread.
const bool PumpReady = (ThePump(), true);

void Post(PendingCall call)
{
    Pump& pump = ThePump();
    std::function<void()> wake;
    {
        std::lock_guard lock(pump.mutex);
        pump.calls.push_back(std::move(call));
        wake = pump.wake;
    }
    pump.changed.notify_all();
    if (wake)
        wake();
}

} // namespace

TThread::~TThread()
{
    TerminateAndWait();
}

void TThread::Start()
{
    if (!FThread.joinable() && !FFinished)
        FThread = std::thread([this] { Run(); });
}

void TThread::Run()
{
    try {
        Execute();
    } catch (...) {
        // Execute reports the errors it knows; anything else ends the thread and is kept
        // for the owner to inspect, as FatalException.
        FFatalException = std::current_exception();
    }
    {
        std::lock_guard lock(ThePump().mutex);
        FFinished = true;
    }
    ThePump().changed.notify_all();
}

void TThread::WaitFor()
{
    if (!FThread.joinable())
        return;
    if (IsMainThread()) {
        Pump& pump = ThePump();
        while (!FFinished) {
            if (CheckSynchronize())
                continue;
            std::unique_lock lock(pump.mutex);
            pump.changed.wait(lock, [&] { return FFinished || !pump.calls.empty(); });
        }
    }
    FThread.join();
}

void TThread::TerminateAndWait()
{
    Terminate();
    WaitFor();
}

void TThread::Synchronize(std::function<void()> call)
{
    if (IsMainThread()) {
        call();
        return;
    }
    auto done = std::make_shared<CallResult>();
    Post({std::move(call), done});
    std::exception_ptr error;
    {
        std::unique_lock lock(done->mutex);
        done->changed.wait(lock, [&] { return done->finished; });
        error = std::move(done->error);
    }
    if (error)
        std::rethrow_exception(std::move(error));
}

void TThread::Queue(std::function<void()> call)
{
    Post({std::move(call), nullptr});
}

bool CheckSynchronize(int timeoutMs)
{
    Pump& pump = ThePump();
    bool ran = false;
    for (;;) {
        // One call at a time: a call that opens a modal box runs a nested event loop, which
        // pumps again; taking calls singly keeps them in the order they were handed over.
        PendingCall c;
        {
            std::unique_lock lock(pump.mutex);
            if (pump.calls.empty() && timeoutMs > 0 && !ran)
                pump.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !pump.calls.empty(); });
            if (pump.calls.empty())
                return ran;
            c = std::move(pump.calls.front());
            pump.calls.pop_front();
        }
        ran = true;
        if (!c.done) {
            c.call();
            continue;
        }
        std::exception_ptr error;
        try {
            c.call();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(c.done->mutex);
            c.done->error = std::move(error);
            c.done->finished = true;
        }
        c.done->changed.notify_all();
    }
}

bool IsMainThread()
{
    return std::this_thread::get_id() == ThePump().mainThread;
}

void SetWakeMainThread(std::function<void()> wake)
{
    std::lock_guard lock(ThePump().mutex);
    ThePump().wake = std::move(wake);
}
