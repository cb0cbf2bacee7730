#pragma once
// Worker threads and the window thread's pump.
//
// The window thread is the thread that ran the program's static initialisation (main's
// thread). Workers hand calls to it: Synchronize blocks the worker until the window thread
// has run the call, Queue returns at once. The window thread runs the calls in
// CheckSynchronize; a toolkit's event loop only has to call it when woken.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TThread {
public:
    TThread() = default; // created suspended; see CreateRunning
    virtual ~TThread();  // asks a running thread to stop and waits for it
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Constructs a thread object and starts it at once: the thread starts only after the
    // whole object is built, which a base-class constructor cannot promise.
    template <class T, class... Args>
    static std::unique_ptr<T> CreateRunning(Args&&... args)
    {
        auto thread = std::make_unique<T>(std::forward<Args>(args)...);
        thread->Start();
        return thread;
    }

    void Start();
    // Waits until Execute has returned. On the window thread it keeps serving Synchronize
    // and Queue calls meanwhile, so a worker blocked in Synchronize can always finish.
    void WaitFor();
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    bool Finished() const { return FFinished; }
    // What escaped Execute, if anything; valid once the thread has finished.
    std::exception_ptr FatalException() const { return FFatalException; }

    // Runs call on the window thread; the caller blocks until it has run. An exception
    // thrown by the call is rethrown in the caller. On the window thread it runs directly.
    static void Synchronize(std::function<void()> call);
    // Hands call to the window thread without waiting. Capture values, not the thread
    // object: the call may run after the thread object is gone.
    static void Queue(std::function<void()> call);

protected:
    virtual void Execute() = 0;
    // For destructors of derived classes whose members Execute uses: stop and wait before
    // those members are destroyed.
    void TerminateAndWait();

private:
    void Run();

    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::exception_ptr FFatalException;
};

// Runs every call waiting for the window thread; when none is waiting, waits up to
// timeoutMs for one. Returns whether any call ran. Window thread only.
bool CheckSynchronize(int timeoutMs = 0);
bool IsMainThread();
// Called (from any thread) whenever a call is handed to the window thread, so that an
// event loop can wake up and run CheckSynchronize. Empty by default.
void SetWakeMainThread(std::function<void()> wake);
