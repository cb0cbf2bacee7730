// What a transfer shows while it runs: the status per file, both bars, the amount text.
#include "Units/engine/run/DownloaderThread.h"

#include "Platform/FolderHandles.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/transfer/Transfer.h"
#include "Units/engine/transfer/TransferPhase.h"

#include "tests/support/RecordingViews.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

TEST(DownloadProgressTest, ReportsEveryChunkOnBothBarsAndTheLabels)
{
    TempFolder dir;
    WriteTextFile(dir / "game/game", "#!/bin/sh\n");
    WriteTextFile(dir / "game/data/a.bin", Noise(400000, 1));
    WriteTextFile(dir / "game/data/b.bin", Noise(300000, 2));
    PublishRelease(dir / "game", dir / "release");
    // What the run fetches: each entry's pack from its bundle where it has one, else its object.
    int64_t compressed = 0;
    pugi::xml_document list;
    ASSERT_TRUE(list.load_file((dir / "release/files.xml").c_str()));
    for (pugi::xml_node entry : list.document_element().children("critical"))
        compressed += entry.attribute(entry.attribute("bundle") ? "packsize" : "size").as_llong();
    fs::create_directories(dir / "install");
    WorkingDirectory cwd(dir / "install");
    ReleaseServer server(dir / "release");
    RecordingPresenter presenter;
    RecordingWindow w;
    int64_t storedTime = 0;

    RunUpdate(w.Settings(server.Url(), GamePathFromExecutable(dir / "install", "game")), storedTime);

    EXPECT_EQ(w.statusLabel.Tag(), MsgMayStart);
    const auto& tags = w.statusLabel.tags;
    const auto downloading = std::find(tags.begin(), tags.end(), -MsgDownloading);
    ASSERT_NE(downloading, tags.end());
    EXPECT_EQ(std::find(downloading, tags.end(), MsgMayStart) + 1, tags.end());
    const auto& captions = w.statusLabel.captions;
    EXPECT_NE(std::find(captions.begin(), captions.end(), u"Downloading data\\a.bin"), captions.end());

    // The total bar counts compressed bytes up to the sum of the objects, never back.
    const auto& total = w.totalBar.positions;
    const auto full = std::find(total.begin(), total.end(), compressed);
    ASSERT_NE(full, total.end());
    const auto start = std::find(std::make_reverse_iterator(full), total.rend(), 0).base() - 1;
    EXPECT_TRUE(std::is_sorted(start, full + 1));
    EXPECT_GT(full - start, 3) << "one report per chunk";

    const auto& amounts = w.downloadLabel.captions;
    ASSERT_GE(amounts.size(), 2u);
    // Whole megabytes, below 1 MB too.
    char whole[32];
    std::snprintf(whole, sizeof whole, "%.0f MB", static_cast<double>(compressed) * 1e-6);
    EXPECT_EQ(amounts[amounts.size() - 2], Utf8ToUtf16(std::string(whole) + " of " + whole + " (100%)"));
    EXPECT_EQ(amounts.back(), u"") << "emptied at the end of the run";
    EXPECT_TRUE(presenter.Messages().empty());
}

// The check leaves the file bar as the list left it; the end of the run fills it.
TEST(DownloadProgressTest, TheCheckLeavesTheFileBarAsTheListLeftIt)
{
    TempFolder dir;
    WriteTextFile(dir / "game/game", "#!/bin/sh\n");
    WriteTextFile(dir / "game/data/a.bin", Noise(1000, 1));
    PublishRelease(dir / "game", dir / "release");
    fs::create_directories(dir / "install");
    WorkingDirectory cwd(dir / "install");
    ReleaseServer server(dir / "release");
    RecordingPresenter presenter;
    int64_t storedTime = 0;
    RecordingWindow first;
    RunUpdate(first.Settings(server.Url(), GamePathFromExecutable(dir / "install", "game")), storedTime);

    RecordingWindow w; // a second run: nothing to download, so the check is the last step
    RunUpdate(w.Settings(server.Url(), GamePathFromExecutable(dir / "install", "game")), storedTime);
    EXPECT_EQ(w.statusLabel.Tag(), MsgUpToDate);
    const auto& positions = w.fileBar.positions;
    ASSERT_GE(positions.size(), 2u);
    EXPECT_GT(positions[positions.size() - 2], 1) << "the list's bytes, through the check";
    EXPECT_EQ(positions.back(), 1) << "the end of the run";
}

// Bytes that must come again grow the total; the bar and the per cent hold the share they
// showed until the bytes catch up, and the megabytes never go back either.
TEST(DownloadProgressTest, ATotalThatGrowsNeverTakesTheBarOrThePerCentBack)
{
    TempFolder dir;
    RecordingWindow w;
    DownloadSettings settings = w.Settings("http://127.0.0.1:9/", "game");
    TaskbarProgress* const noTaskbar = nullptr;
    RunReport report(settings, &noTaskbar);
    FolderHandles folders{dir.Path()};
    constexpr int64_t MB = 1000000;
    TransferPhase phase(report, folders, 100 * MB, {}, 1);
    Transfer transfer(report, settings, {}, &phase);

    // Each step handed to the views as the transfers hand theirs over.
    const auto step = [&](auto change) {
        change();
        report.Publish();
    };
    step([&] { phase.Received(transfer, 40 * MB, 40 * MB); });
    step([&] { phase.Dropped(10 * MB); }); // 40 of 110: the bar keeps 40 %
    step([&] { phase.Received(transfer, 1 * MB, 41 * MB); });
    step([&] { phase.Replanned(20 * MB, 30 * MB); }); // a patch gave way to its object: 41 of 120
    step([&] { phase.Received(transfer, 79 * MB, 120 * MB); });

    const std::vector<String> expected{u"40 MB of 100 MB (40%)", u"40 MB of 110 MB (40%)", u"41 MB of 110 MB (40%)",
                                       u"41 MB of 120 MB (40%)", u"120 MB of 120 MB (100%)"};
    EXPECT_EQ(w.downloadLabel.captions, expected);
    EXPECT_EQ(w.totalBar.positions, (std::vector<int64_t>{40 * MB, 44 * MB, 44 * MB, 48 * MB, 120 * MB}));
    EXPECT_EQ(w.totalBar.Max(), 120 * MB);
}
