// The worker group: every worker joined, the first exception handed to the owner, and a
// window thread that waits for workers which wait for it.
#include "Platform/WorkerGroup.h"

#include "Platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

TEST(WorkerGroup, RunsEachIndexOnceAndJoins)
{
    std::mutex mutex;
    // A multiset keeps duplicates, so an index handed out twice would show. The workers insert at
    // the same time, hence the mutex.
    std::multiset<unsigned> seen;
    WorkerGroup group(4, [&](unsigned index) {
        std::lock_guard lock(mutex);
        seen.insert(index);
    });
    group.Join();
    EXPECT_EQ(seen, (std::multiset<unsigned>{0, 1, 2, 3}));
    EXPECT_FALSE(group.Failed());
}

TEST(WorkerGroup, FirstExceptionReachesTheOwnerAndStopsTheOthers)
{
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<int> finished{0};
    WorkerGroup group(
        3,
        [&](unsigned index) {
            if (index == 1)
                throw std::runtime_error("disk full");
            // Workers 0 and 2 spin until the failure callback sets stop. If the callback did not
            // run, Join would never return.
            while (!stop)
                std::this_thread::yield();
            ++finished;
        },
        [&] {
            ++failures;
            stop = true;
        });
    try {
        group.Join();
        FAIL() << "Join did not rethrow";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "disk full");
    }
    EXPECT_TRUE(group.Failed());
    // One throw means one callback, and the two other workers still reach their end before Join
    // rethrows.
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(finished, 2);
}

TEST(WorkerGroup, UnwindingJoinsWithoutRethrowing)
{
    std::atomic<int> finished{0};
    try {
        WorkerGroup group(2, [&](unsigned) {
            // The pause makes it likely that both workers are still running when the owner throws.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++finished;
        });
        // Unwinding destroys the group, which must wait because the workers use finished by
        // reference. An exception leaving the destructor at this point would end the process.
        throw std::logic_error("owner failed");
    } catch (const std::logic_error&) {
    }
    EXPECT_EQ(finished, 2);
}

TEST(WorkerGroup, JoinOnTheWindowThreadServesWorkersThatSynchronize)
{
    ASSERT_TRUE(IsMainThread());
    std::atomic<int> ranOnWindowThread{0};
    WorkerGroup group(2, [&](unsigned) {
        TThread::Synchronize([&] {
            if (IsMainThread())
                ++ranOnWindowThread;
        });
    });
    // Both workers block until the window thread runs their calls, so a Join that merely waited
    // would hang.
    group.Join();
    EXPECT_EQ(ranOnWindowThread, 2);
}

} // namespace
