/*
 * Starts the threads in the constructor, lets Run catch what a worker throws, and leaves the first
 * such error in FFirstError until Join. FRunning counts workers not yet done, so that the window
 * thread can serve calls until it reaches zero.
 */
#include "Platform/WorkerGroup.h"

#include "Platform/Thread.h"

#include <algorithm>
#include <utility>

WorkerGroup::WorkerGroup(unsigned count, Work work, std::function<void()> onFailure)
    : FWork(std::move(work)), FOnFailure(std::move(onFailure))
{
    count = std::max(count, 1u);
    FThreads.reserve(count);
    try {
        for (unsigned i = 0; i < count; ++i) {
            // Counted before the thread exists, since Run may decrement it at once.
            ++FRunning;
            try {
                FThreads.emplace_back([this, i] { Run(i); });
            } catch (...) {
                --FRunning;
                throw;
            }
        }
    } catch (...) {
        if (FOnFailure)
            FOnFailure();
        // The destructor does not run when a constructor throws, so the threads are joined here.
        JoinAll();
        throw;
    }
}

WorkerGroup::~WorkerGroup()
{
    JoinAll();
}

void WorkerGroup::Run(unsigned index)
{
    try {
        FWork(index);
    } catch (...) {
        bool first = false;
        {
            std::lock_guard lock(FErrorMutex);
            if (!FFirstError) {
                FFirstError = std::current_exception();
                first = true;
            }
        }
        FFailed = true;
        if (first && FOnFailure)
            FOnFailure();
    }
    --FRunning;
}

void WorkerGroup::JoinAll()
{
    // A worker may wait for the window thread; when that is this thread, serve it until
    // every worker has returned.
    if (IsMainThread())
        while (FRunning > 0)
            CheckSynchronize(10);
    for (std::thread& thread : FThreads)
        if (thread.joinable())
            thread.join();
}

void WorkerGroup::Join()
{
    JoinAll();
    std::lock_guard lock(FErrorMutex);
    // The exchange clears the error, so a second Join does not throw it again.
    if (FFirstError)
        std::rethrow_exception(std::exchange(FFirstError, nullptr));
}
