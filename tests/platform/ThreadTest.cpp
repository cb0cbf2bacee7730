/*
 * Checks how worker threads hand calls to the window thread, here the thread that runs the tests.
 * Synchronize blocks the worker until its call has run, while Queue leaves the call for later. No
 * event loop runs, so calls are served while the window thread waits for a worker or when it calls
 * CheckSynchronize.
 */
#include "Platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace {

class Worker final : public TThread {
public:
    explicit Worker(std::function<void(Worker&)> body) : FBody(std::move(body)) {}
    // The wait has to happen here: FBody is destroyed before the base class destructor runs, and
    // Execute may still be using it.
    ~Worker() override { TerminateAndWait(); }

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(Worker&)> FBody;
};

TEST(Thread, SynchronizeRunsOnTheWindowThreadWhileItWaits)
{
    ASSERT_TRUE(IsMainThread());
    int calls = 0; // touched only on the window thread
    bool allOnMainThread = true;
    Worker worker([&](Worker&) {
        for (int i = 0; i < 200; ++i)
            TThread::Synchronize([&] {
                allOnMainThread = allOnMainThread && IsMainThread();
                ++calls;
            });
    });
    worker.Start();
    // Waiting must also serve the worker's calls, or each thread would wait for the other for
    // ever.
    worker.WaitFor();
    EXPECT_EQ(calls, 200);
    EXPECT_TRUE(allOnMainThread);
    EXPECT_TRUE(worker.Finished());
}

TEST(Thread, DestroyingAThreadBlockedInSynchronizeDoesNotDeadlock)
{
    std::promise<void> blocked;
    std::atomic<bool> sawTerminate{false};
    auto worker = std::make_unique<Worker>([&](Worker& self) {
        blocked.set_value();
        // The window thread is busy destroying us; the call must still be served.
        TThread::Synchronize([] {});
        sawTerminate = self.Terminated();
    });
    worker->Start();
    // This wait serves no calls. It returns once the worker is about to synchronize, so the call
    // can only be served from the destructor.
    blocked.get_future().wait();
    worker.reset();
    EXPECT_TRUE(sawTerminate);
}

TEST(Thread, QueuedCallsRunLaterAndOutliveTheirThread)
{
    std::vector<int> seen;
    {
        Worker worker([&seen](Worker&) {
            // i is captured by value because the call runs after its loop round is over. seen is
            // declared outside the block, so it outlives the worker.
            for (int i = 0; i < 3; ++i)
                TThread::Queue([&seen, i] { seen.push_back(i); });
        });
        worker.Start();
        worker.WaitFor();
    }
    while (CheckSynchronize()) {
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

TEST(Thread, ExceptionOfASynchronizedCallReachesTheCaller)
{
    std::string caught;
    Worker worker([&](Worker&) {
        try {
            TThread::Synchronize([] { throw std::runtime_error("from the window thread"); });
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
    });
    worker.Start();
    worker.WaitFor();
    EXPECT_EQ(caught, "from the window thread");
}

TEST(Thread, WhatEscapesExecuteIsKept)
{
    Worker worker([](Worker&) { throw std::logic_error("escaped"); });
    worker.Start();
    worker.WaitFor();
    // Rethrowing a null exception_ptr is undefined, so the test stops here if nothing was kept.
    ASSERT_TRUE(worker.FatalException());
    EXPECT_THROW(std::rethrow_exception(worker.FatalException()), std::logic_error);
}

TEST(Thread, SynchronizeOnTheWindowThreadRunsDirectly)
{
    bool ran = false;
    TThread::Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
}

} // namespace
