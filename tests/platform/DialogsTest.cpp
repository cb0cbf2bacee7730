#include "Platform/Dialogs.h"

#include "Platform/WorkerGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Counts the boxes up at once while each one stays up for a moment.
class OverlapPresenter final : public DialogPresenter {
public:
    void ShowMessage(const String&, const String&, MsgIcon) override
    {
        const int up = ++FUp;
        int seen = FMostUp.load();
        while (up > seen && !FMostUp.compare_exchange_weak(seen, up)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++shown;
        --FUp;
    }
    void ShowException(const String&) override {}
    void TerminateApplication() override {}
    int MostUp() const { return FMostUp; }
    std::atomic<int> shown{0};

private:
    std::atomic<int> FUp{0};
    std::atomic<int> FMostUp{0};
};

// Workers that fail at once (several transfers) show their boxes one at a time, each
// waiting for its turn and then for its box.
TEST(DialogsTest, WorkersBoxesAreShownOneAtATime)
{
    OverlapPresenter presenter;
    SetDialogPresenter(&presenter);
    WorkerGroup workers(4, [](unsigned) {
        for (int i = 0; i < 3; ++i)
            MessageBox(u"Hashes mismatch!", u"data\\a.txt", MsgIcon::Error);
    });
    workers.Join();
    SetDialogPresenter(nullptr);
    EXPECT_EQ(presenter.shown, 12);
    EXPECT_EQ(presenter.MostUp(), 1);
}

} // namespace
