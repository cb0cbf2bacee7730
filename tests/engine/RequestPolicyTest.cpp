// Every kind of request the run makes meets the same faults the same way: one table of
// request kinds (the list, a batch, a single object, a pack's ranges, the news, the self
// file) by faults (a stall, a trickle, a cut, a busy answer, a stop request, a speed limit),
// each against the reference endpoint behind tests/engine/data/fault-router.php, with the
// patience shortened. The self file is the self-update's download step alone, into a test
// folder: nothing swaps or starts it (tests/cli/SelfUpdateTest tries the whole way).
#include "Units/engine/run/DownloaderThread.h"

#include "Platform/FolderHandles.h"
#include "Platform/Thread.h"
#include "Units/engine/manifest/Manifest.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/selfupdate/SelfFileFetch.h"
#include "Units/engine/transfer/Transfer.h"

#include "tests/support/RecordingViews.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/UpdaterCliRun.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum class Kind { List, Batch, Object, Pack, News, Self };

struct KindCase {
    const char* name;
    Kind kind;
    const char* match; // the requests of this kind, for the fault router
};

enum class Fault { StallOnce, TrickleOnce, CutOnce, BusyOnce, StopAsked, SpeedLimit };

const char* FaultName(Fault fault)
{
    switch (fault) {
    case Fault::StallOnce: return "stall once";
    case Fault::TrickleOnce: return "trickle once";
    case Fault::CutOnce: return "cut once";
    case Fault::BusyOnce: return "503 then the answer";
    case Fault::StopAsked: return "stop asked";
    case Fault::SpeedLimit: return "speed limit";
    }
    return "";
}

// Its object (Noise packs by about a tenth) is just over the size that gets a request of its own.
constexpr size_t LargeSize = 12 * 1024 * 1024;

class RequestPolicyTest : public ::testing::TestWithParam<KindCase> {
protected:
    RequestPolicyTest()
    {
        const Kind kind = GetParam().kind;
        WriteTextFile(dir / "game/game", "#!/bin/sh\n");
        // The kind under test carries most of the run's bytes, so that the speed limit shows
        // in its time.
        WriteTextFile(dir / "game/data/a.bin", Noise(kind == Kind::Batch ? 600000 : 2000, 1));
        WriteTextFile(dir / "game/data/b.bin", Noise(kind == Kind::Batch ? 600000 : 2000, 2));
        if (kind == Kind::Object || kind == Kind::Pack)
            WriteTextFile(dir / "game/data/big.bin", Noise(LargeSize, 3));
        std::vector<std::string> options;
        if (kind != Kind::Pack)
            options.push_back("--no-packs");
        if (kind == Kind::Self) {
            WriteTextFile(dir / "game/updater-self", Noise(600000, 6));
            options.insert(options.end(), {"--self", "updater-self"});
        }
        PublishRelease(dir / "game", dir / "release", options);
        if (kind == Kind::List) {
            std::string list = ReadTextFile(dir / "release/files.xml");
            // Random letters: the list travels compressed, and they hardly shrink.
            std::string padding = Noise(600000, 5);
            for (char& c : padding)
                c = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[static_cast<unsigned char>(c) % 62];
            list += "<!--" + padding + "-->\n";
            WriteTextFile(dir / "release/files.xml", list);
        }
        if (kind == Kind::News) {
            WriteTextFile(dir / "release/news.html", "<h1>News</h1><img src=\"moon.png\">");
            WriteTextFile(dir / "release/moon.png", std::string("\x89PNG\r\n\x1A\n", 8) + Noise(600000, 4));
        }
        fs::create_directories(dir / "install");
        cwd = std::make_unique<WorkingDirectory>(dir / "install");
    }

    // The bytes of this kind's requests in one run without faults.
    int64_t KindBytes() const
    {
        switch (GetParam().kind) {
        case Kind::List: return static_cast<int64_t>(fs::file_size(dir / "release/files.xml") * 7 / 10); // compressed
        case Kind::Batch:
            return static_cast<int64_t>(fs::file_size(dir / "release/data/a.bin.bz2") + fs::file_size(dir / "release/data/b.bin.bz2"));
        case Kind::Object: return static_cast<int64_t>(fs::file_size(dir / "release/data/big.bin.bz2"));
        case Kind::Pack: return static_cast<int64_t>(LargeSize * 9 / 10);
        case Kind::News: return static_cast<int64_t>(fs::file_size(dir / "release/moon.png"));
        case Kind::Self: return static_cast<int64_t>(fs::file_size(dir / "release/updater-self.bz2"));
        }
        return 0;
    }

    std::unique_ptr<ReleaseServer> Server(Fault fault)
    {
        const char* name = "";
        switch (fault) {
        case Fault::StallOnce: case Fault::StopAsked: name = "stall"; break;
        case Fault::TrickleOnce: name = "trickle"; break;
        case Fault::CutOnce: name = "cut"; break;
        case Fault::BusyOnce: name = "status503"; break;
        case Fault::SpeedLimit: break;
        }
        fs::remove(dir / "fault-count");
        fs::remove(dir / "requests.log");
        std::vector<std::string> environment = {
            "UPDATER_ROUTER=" + std::string(PROJECT_SOURCE_DIR) + "/Server/router.php",
            "UPDATER_FAULT=" + std::string(name),
            "UPDATER_FAULT_TIMES=1",
            "UPDATER_FAULT_STATE=" + dir / "fault-count",
            "UPDATER_FAULT_LOG=" + dir / "requests.log",
            "UPDATER_FAULT_MATCH=" + std::string(GetParam().match),
            // The pack's index comes first; the fault meets its chunks.
            "UPDATER_FAULT_AFTER=" + std::string(GetParam().kind == Kind::Pack ? "1" : "0"),
            "UPDATER_FAULT_STALL=" + std::string(fault == Fault::StopAsked ? "30" : "4"),
            "PHP_CLI_SERVER_WORKERS=3",
        };
        return std::make_unique<ReleaseServer>(dir / "release", std::string(PROJECT_SOURCE_DIR) + "/tests/engine/data/fault-router.php",
                                               environment);
    }

    DownloadSettings Settings(RecordingWindow& window, const std::string& url)
    {
        DownloadSettings settings = window.Settings(url, GamePathFromExecutable(dir / "install", "game"));
        settings.views.newsView = &news;
        TransferOptions& o = settings.transferOptions;
        o.connectTimeout = std::chrono::milliseconds(2000);
        o.stallTimeout = std::chrono::seconds(2);
        o.lowSpeedTime = std::chrono::seconds(2);
        o.retryPauses = {std::chrono::milliseconds(100), std::chrono::milliseconds(200), std::chrono::milliseconds(300)};
        o.longestRetryPause = std::chrono::milliseconds(300);
        o.retryFor = std::chrono::milliseconds(8000);
        return settings;
    }

    // The installation matches the release, and nothing else is left in it.
    void ExpectInstalled()
    {
        if (GetParam().kind == Kind::Self) {
            EXPECT_EQ(Md5Hex(dir / "self/updater-self"), Md5Hex(dir / "game/updater-self"));
            for (const auto& file : fs::recursive_directory_iterator(dir / "self"))
                EXPECT_EQ(file.path().filename(), "updater-self") << file.path();
            return;
        }
        std::vector<std::string> names = {"data/a.bin", "data/b.bin"};
        if (fs::exists(dir / "game/data/big.bin"))
            names.push_back("data/big.bin");
        for (const std::string& name : names)
            EXPECT_EQ(Md5Hex(dir / ("install/" + name)), Md5Hex(dir / ("game/" + name))) << name;
        for (const auto& file : fs::recursive_directory_iterator(dir / "install"))
            EXPECT_EQ(file.path().string().find(".updater-part"), std::string::npos) << file.path();
    }

    // How many requests of this kind the server saw.
    size_t KindRequests() const
    {
        const std::string log = ReadTextFile(dir / "requests.log");
        const std::string needle = GetParam().kind == Kind::List ? "/files.xml"
                                   : GetParam().kind == Kind::Batch ? "/download.php"
                                   : GetParam().kind == Kind::Object ? "/data/big.bin.bz2"
                                   : GetParam().kind == Kind::Pack ? "/packs/"
                                   : GetParam().kind == Kind::Self ? "/updater-self.bz2"
                                                                   : "/moon.png";
        size_t count = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
            ++count;
        return count;
    }

    struct Outcome {
        std::unique_ptr<RecordingWindow> window;
        FinishedRun run;
        std::chrono::steady_clock::duration took{};
    };

    // Waits until the fault met the kind's requests (the pack's index comes first), then a
    // moment more, and asks stop().
    template <class Stop>
    std::thread StopOnceFaulted(const std::atomic<bool>& done, Stop stop)
    {
        return std::thread([this, &done, stop] {
            const int before = GetParam().kind == Kind::Pack ? 1 : 0;
            while (!done && (!fs::exists(dir / "fault-count") || std::stoi("0" + ReadTextFile(dir / "fault-count")) <= before))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop();
        });
    }

    // The self-update's download step, on a thread of its own as on the run's, into a folder
    // of the test's: the self entry of the published list, fetched on a transfer with the
    // run's report and settings. Its outcome as a run's: MayStart when the new copy is in
    // place, Stopped when asked to stop.
    FinishedRun FetchSelf(const DownloadSettings& settings, Fault fault)
    {
        pugi::xml_document list;
        EXPECT_TRUE(list.load_file((dir / "release/files.xml").c_str()));
        PresentedBoxes boxes;
        std::optional<File> self = ReadEntry(list.document_element().child("self"), boxes);
        EXPECT_TRUE(self.has_value());
        if (!self)
            return {RunOutcome::Failed};
        self->once = true;
        fs::remove_all(dir / "self");
        fs::create_directories(dir / "self");
        // What a run sets up for its requests before it makes any.
        struct CurlGlobal {
            CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
            ~CurlGlobal() { curl_global_cleanup(); }
        } curl;
        TaskbarProgress* const noTaskbar = nullptr;
        RunReport report(settings, &noTaskbar);
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
        bool fetched = false;
        std::thread run([&] {
            Transfer transfer(report, settings, [&stop] { return stop.load(); });
            FolderHandles folder(dir / "self/");
            fetched = FetchSelfFile(transfer, *self, folder);
            done = true;
        });
        std::thread stopper = fault == Fault::StopAsked ? StopOnceFaulted(done, [&stop] { stop = true; }) : std::thread();
        while (!done)
            CheckSynchronize(50);
        run.join();
        if (stopper.joinable())
            stopper.join();
        CheckSynchronize();
        return {fetched ? RunOutcome::MayStart : stop ? RunOutcome::Stopped : RunOutcome::Failed};
    }

    Outcome Run(Fault fault)
    {
        const auto server = Server(fault);
        news.pages.clear();
        Outcome o{std::make_unique<RecordingWindow>(), {}, {}};
        DownloadSettings settings = Settings(*o.window, server->Url());
        if (fault == Fault::SpeedLimit)
            settings.rateLimit = std::make_shared<RateLimit>(std::max<int64_t>(KindBytes() / 3, MinRateLimit));
        int64_t storedTime = 0;
        const auto started = std::chrono::steady_clock::now();
        if (GetParam().kind == Kind::Self) {
            o.run = FetchSelf(settings, fault);
        } else if (fault != Fault::StopAsked) {
            o.run = RunUpdate(settings, storedTime);
        } else {
            // Asked to stop once the stalled answer is under way, as a closing window asks.
            TaskbarProgress* const noTaskbar = nullptr;
            TDownloaderThread run(settings, &noTaskbar, &storedTime);
            std::atomic<bool> done{false};
            std::thread stopper = StopOnceFaulted(done, [&run] { run.Terminate(); });
            run.Start();
            run.WaitFor();
            done = true;
            stopper.join();
            CheckSynchronize();
            o.run = {run.Outcome()};
        }
        o.took = std::chrono::steady_clock::now() - started;
        return o;
    }

    TempFolder dir;
    std::unique_ptr<WorkingDirectory> cwd;
    RecordingPresenter presenter;
    struct News final : NewsView {
        void ShowNews(const NewsPage& page) override { pages.push_back(page); }
        std::vector<NewsPage> pages;
    } news;
};

TEST_P(RequestPolicyTest, EveryKindMeetsEveryFaultTheSameWay)
{
    const Kind kind = GetParam().kind;
    for (const Fault fault : {Fault::StallOnce, Fault::TrickleOnce, Fault::CutOnce, Fault::BusyOnce, Fault::StopAsked, Fault::SpeedLimit}) {
        SCOPED_TRACE(FaultName(fault));
        // A fresh installation each time, in the same folder (the working one).
        for (const auto& entry : fs::directory_iterator(dir / "install"))
            fs::remove_all(entry.path());
        const Outcome o = Run(fault);
        const std::vector<String>& statuses = o.window->statusLabel.captions;
        if (fault == Fault::StopAsked) {
            // Ended at once, long before the stalled answer would have been given up.
            EXPECT_EQ(o.run.outcome, RunOutcome::Stopped);
            EXPECT_LT(o.took, std::chrono::seconds(20));
            EXPECT_TRUE(presenter.Questions().empty());
            continue;
        }
        // The fault is ridden out: the run ends as a sound one does, with no box.
        EXPECT_EQ(o.run.outcome, RunOutcome::MayStart);
        EXPECT_TRUE(presenter.Questions().empty()) << presenter.Questions()[0].text << " " << presenter.Questions()[0].details;
        EXPECT_TRUE(presenter.Messages().empty());
        ExpectInstalled();
        if (kind == Kind::News) {
            EXPECT_TRUE(news.pages.size() == 1 && news.pages[0].pictures.size() == 1) << "the page and its picture";
        }
        if (fault == Fault::SpeedLimit) {
            // The limit holds for this kind too: its bytes, three seconds' worth, less one
            // burst of a quarter second, took their time.
            EXPECT_GE(o.took, std::chrono::milliseconds(2500));
            continue;
        }
        // The kind was asked again after its fault, and only as often as the fault needed.
        EXPECT_GE(KindRequests(), 2u) << "log: " << ReadTextFile(dir / "requests.log");
        if (kind != Kind::News) {
            // The news is quiet: the status line tells the other kinds' waits, and the
            // attempt under way after one.
            EXPECT_NE(std::find(statuses.begin(), statuses.end(), u"Connection problem, retrying in 1 s..."), statuses.end());
            EXPECT_NE(std::find(statuses.begin(), statuses.end(), u"Connecting…"), statuses.end());
        }
        if (fault == Fault::StallOnce && kind != Kind::News) {
            const auto& speeds = o.window->speedLabel.captions;
            EXPECT_NE(std::find(speeds.begin(), speeds.end(), u"0 B/s"), speeds.end()) << "the speed line shows the silence";
        }
        // What a cut object or pack brought is kept: the next attempt asks for the rest.
        if (fault == Fault::CutOnce && (kind == Kind::Object || kind == Kind::Pack)) {
            const std::string log = ReadTextFile(dir / "requests.log");
            EXPECT_NE(log.find(kind == Kind::Object ? "/data/big.bin.bz2 bytes=" : "/packs/"), std::string::npos) << log;
        }
        // The amount line never went back.
        int64_t last = -1;
        for (const String& amount : o.window->downloadLabel.captions) {
            const std::string text = Utf16ToUtf8(amount);
            const size_t of = text.find(" MB of ");
            if (of == std::string::npos || text.find('(') == std::string::npos)
                continue;
            const int64_t now = std::llround(std::stod(text.substr(0, of)) * 10);
            EXPECT_GE(now, last) << text;
            last = now;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RequestPolicyTest,
                         ::testing::Values(KindCase{"List", Kind::List, "#files\\.xml$#"},
                                           KindCase{"Batch", Kind::Batch, "#^/download\\.php$#"},
                                           KindCase{"SingleObject", Kind::Object, "#/data/big\\.bin\\.bz2$#"},
                                           KindCase{"PackRange", Kind::Pack, "#^/packs/#"},
                                           KindCase{"News", Kind::News, "#/moon\\.png$#"},
                                           KindCase{"SelfFile", Kind::Self, "#/updater-self\\.bz2$#"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
