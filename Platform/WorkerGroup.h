#pragma once
// A group of worker threads that one owner starts and waits for: the checkers of a run, the
// transfers of a phase, publish's compressors.
//
//   WorkerGroup group(UsableProcessors(), [&](unsigned index) { ... }, [&] { queue.Close(); });
//   group.Join();   // rethrows the first exception a worker threw
//
// Every worker that was started is joined before the group is gone, on unwind too. A worker
// that throws ends; the group keeps the first exception for its owner and calls onFailure
// (once, on that worker's thread), so that the owner can tell the others to stop.
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerGroup {
public:
    using Work = std::function<void(unsigned index)>;

    // Starts count workers (at least one), each running work(index) with index 0 to count-1.
    // When a thread cannot be started, the workers already running are told to stop through
    // onFailure, joined, and the error is thrown.
    WorkerGroup(unsigned count, Work work, std::function<void()> onFailure = {});
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Waits until every worker has returned, then rethrows the first exception one of them
    // threw. On the window thread it keeps serving Synchronize and Queue calls meanwhile, so
    // a worker blocked in Synchronize can always finish.
    void Join();
    // Whether a worker has thrown so far.
    bool Failed() const { return FFailed; }
    unsigned Size() const { return static_cast<unsigned>(FThreads.size()); }

private:
    void Run(unsigned index);
    void JoinAll();

    Work FWork;
    std::function<void()> FOnFailure;
    std::vector<std::thread> FThreads;
    std::atomic<unsigned> FRunning{0};
    std::atomic<bool> FFailed{false};
    std::mutex FErrorMutex;
    std::exception_ptr FFirstError; // guarded by FErrorMutex
};
