#include "Platform/Thread.h"

#include <chrono>
#include <deque>
#include <exception>
#include <future>

namespace {

struct PendingCall {
    std::function<void()> call;
    // Set for Synchronize: the caller waits on it.
    std::shared_ptr<std::promise<void>> done;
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
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    Post({std::move(call), done});
    finished.get();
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
        try {
            c.call();
            c.done->set_value();
        } catch (...) {
            c.done->set_exception(std::current_exception());
        }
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
