// updater-cli: the update engine without a window, for servers, scripts and checks.
//
//   updater-cli [--server URL] [--game PATH] [--full | --soft] [--backup] [--jobs N]
//               [--limit-rate RATE] [--proxy URL] [--retry-for SECONDS] [--allow-metered]
//               [--beta-code CODE | --leave-beta]
//   updater-cli --status
//
// Acts in its own folder, the installation, wherever it is started from, like the updater.
// Defaults come from the settings embedded in this executable (packwright writes them);
// flags override them. Status lines and a one-line progress display go to standard output,
// messages to standard error as "caption: text" (the caption is the product's name; the
// box that ends a failed run adds its details in parentheses). Exit code 0: up to date, may start, or handed over to the self-update;
// 1: could not update, unusable settings, or another updater works in this folder; 2: the
// run was aborted; 3: the files are done but the release's updater is refused (it could
// not start here before); 4: the update waits (a metered connection with metered=ask in
// updater.ini, or hours without downloads).
#include "Platform/Dialogs.h"
#include "Platform/Digits.h"
#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Platform/FolderHandles.h"
#include "Platform/FolderLock.h"
#include "Platform/LocalClock.h"
#include "Platform/MeteredConnection.h"
#include "Platform/OwnFolder.h"
#include "Platform/ResourceArchive.h"
#include "Platform/Strings.h"
#include "Platform/Terminal.h"
#include "Units/engine/run/DownloaderThread.h"
#include "Units/engine/run/LiveState.h"
#include "Units/engine/run/LiveStatus.h"
#include "Units/engine/run/Settings.h"
#include "Units/engine/run/UpdaterIni.h"
#include "Units/engine/texts/BuiltInTexts.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "Units/engine/transfer/ProxyAddress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

const char* const Usage =
    "usage: updater-cli [--server URL] [--game PATH] [--full | --soft] [--backup] [--jobs N]\n"
    "                   [--limit-rate RATE] [--proxy URL] [--retry-for SECONDS]\n"
    "                   [--allow-metered] [--beta-code CODE | --leave-beta]\n"
    "       updater-cli [--server URL --game PATH] --status\n"
    "\n"
    "Updates the installation in this program's folder from the update server.\n"
    "  --server URL  base address of the update server (ends with \"/\")\n"
    "  --game PATH   the game executable, relative to this program's folder\n"
    "  --full        verify every critical file by its hash\n"
    "  --soft        verify the other (non-critical) files\n"
    "  --backup      clear the \"backup\" folder before a full check\n"
    "  --jobs N      download with N connections at once, 1 to 8 (default: one per\n"
    "                processor this program may use, at least 2)\n"
    "  --limit-rate RATE  download at most RATE bytes a second, all connections together:\n"
    "                500K (K = 1000), 2M (M = 1000000) or a number of bytes, at least 10K;\n"
    "                0 for no limit (default: the installation's updater.ini)\n"
    "  --proxy URL   make every request through this proxy: host:port, http://, https://,\n"
    "                socks4://, socks4a://, socks5:// or socks5h:// (default: the one\n"
    "                http_proxy, https_proxy, ALL_PROXY and no_proxy name)\n"
    "  --retry-for SECONDS\n"
    "                ride out a connection outage for this long before giving up\n"
    "                (default: 120)\n"
    "  --allow-metered  download on a metered connection too (with metered=ask in\n"
    "                updater.ini, nothing is downloaded there otherwise)\n"
    "  --beta-code CODE  join the test channel the studio's code CODE opens (a wrong code\n"
    "                is told, and the run goes on in the current channel)\n"
    "  --leave-beta  return to this updater's own channel: its release is installed, even\n"
    "                when it is older\n"
    "  --status      print the channel, the candidate release and its share, whether this\n"
    "                installation follows it and the staged bytes of the next release, one\n"
    "                name=value a line (channel=, candidate=, share=, following=yes|no,\n"
    "                staged_bytes=), and install nothing\n"
    "Without --server and --game, the settings embedded by packwright are used.\n"
    "Exit codes: 0 up to date or ready, 1 could not update, no usable settings or another\n"
    "updater running in its folder, 2 aborted, 3 up to date or ready but the release's\n"
    "updater is refused (it could not start here before), 4 the update waits (a metered\n"
    "connection, or hours without downloads in updater.ini).\n";

// Standard output: status lines, and the progress line redrawn in place on a terminal.
// Every text is printed through TerminalText: what a server wrote (an error page, a name
// in its list) never reaches the terminal as control characters.
class Console {
public:
    Console() : FTerminal(StandardOutputIsTerminal()) {}

    void StatusLine(const String& text)
    {
        std::lock_guard lock(FMutex);
        EndProgressLine();
        std::printf("%s\n", TerminalText(Utf16ToUtf8(text)).c_str());
        std::fflush(stdout);
    }

    void Message(const std::string& line)
    {
        std::lock_guard lock(FMutex);
        EndProgressLine();
        std::fprintf(stderr, "%s\n", TerminalText(line).c_str());
        std::fflush(stderr);
    }

    void Progress(int64_t position, int64_t max, const String& amount, const String& speed)
    {
        std::lock_guard lock(FMutex);
        const int percent = max > 0 ? static_cast<int>(std::clamp<int64_t>(position * 100 / max, 0, 100)) : 0;
        std::string line = "[" + std::to_string(percent) + "%]";
        if (!amount.empty())
            line += " " + TerminalText(Utf16ToUtf8(amount));
        if (!speed.empty())
            line += "  " + TerminalText(Utf16ToUtf8(speed));
        if (FTerminal) {
            std::printf("\r%s\033[K", line.c_str());
            FLineOpen = true;
        } else if (percent != FLastPercent) {
            std::printf("%s\n", line.c_str());
        }
        FLastPercent = percent;
        std::fflush(stdout);
    }

    void Finish()
    {
        std::lock_guard lock(FMutex);
        EndProgressLine();
    }

private:
    void EndProgressLine()
    {
        if (FLineOpen) {
            std::printf("\n");
            FLineOpen = false;
        }
    }

    const bool FTerminal;
    std::mutex FMutex;
    bool FLineOpen = false;
    int FLastPercent = -1;
};

// The run an interruption asks to stop, and the signal that asked. Stopping lets the run
// remove the temporary file of the entry it is writing; a second signal ends at once.
std::atomic<TDownloaderThread*> ActiveRun{nullptr};
std::atomic<int> Interrupted{0};
// Set when the run that ended handed over to a new updater's script.
std::atomic<bool> HandedOver{false};

void OnTerminateSignal(int signal)
{
    // The self-update script's polite request to end this process is the expected way out:
    // the run records the hand-over before it starts the script, so the request finds it.
    TDownloaderThread* run = ActiveRun;
    if (HandedOver || (run && run->Outcome() == RunOutcome::HandedOver))
        std::_Exit(0);
    std::signal(signal, SIG_DFL);
    if (!run) {
        std::raise(signal);
        return;
    }
    Interrupted = signal;
    run->Terminate();
}

// The exit code of a run that ended as outcome (see the usage text).
int ExitCode(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::UpToDate:
    case RunOutcome::MayStart:
    case RunOutcome::HandedOver:
        return 0;
    case RunOutcome::Failed:
        return 1;
    case RunOutcome::Postponed:
        return 4;
    case RunOutcome::Running:
    case RunOutcome::Aborted:
    case RunOutcome::Stopped:
        break;
    }
    return 2;
}

class CliPresenter final : public DialogPresenter {
public:
    explicit CliPresenter(Console& console) : FConsole(console) {}
    void ShowMessage(const String& text, const String& caption, MsgIcon) override
    {
        FConsole.Message(Utf16ToUtf8(ShownPath(caption)) + ": " + Utf16ToUtf8(ShownPath(text)));
    }
    // Nobody answers: the run ends as it failed, and the exit code says so.
    size_t AskQuestion(const Question& question) override
    {
        FConsole.Message(Utf16ToUtf8(ShownPath(QuestionLine(question))));
        return question.LastButton();
    }
    void ShowException(const String& message) override { FConsole.Message("Error: " + Utf16ToUtf8(message)); }
    // The run's outcome tells main that the process is to end.
    void TerminateApplication() override {}

private:
    Console& FConsole;
};

class CliLabel final : public LabelView {
public:
    CliLabel(std::function<void()> changed) : FChanged(std::move(changed)) {}
    void SetCaption(const String& caption) override
    {
        FCaption = caption;
        FChanged();
    }
    String Caption() const override { return FCaption; }
    void SetTag(int32_t tag) override { FTag = tag; }
    int32_t Tag() const override { return FTag; }
    void SetVisible(bool visible) override { FVisible = visible; }
    bool Visible() const { return FVisible; }

private:
    std::function<void()> FChanged;
    String FCaption;
    int32_t FTag = 0;
    bool FVisible = false;
};

class CliBar final : public ProgressBarView {
public:
    CliBar(std::function<void()> changed) : FChanged(std::move(changed)) {}
    void SetPosition(int64_t position) override
    {
        FPosition = position;
        FChanged();
    }
    int64_t Position() const override { return FPosition; }
    void SetMax(int64_t max) override { FMax = max; }
    int64_t Max() const override { return FMax; }

private:
    std::function<void()> FChanged;
    int64_t FPosition = 0;
    int64_t FMax = 100;
};

class CliButton final : public ButtonView {
public:
    void SetEnabled(bool) override {}
};

// The views of one run, printing as the window would show.
struct CliWindow {
    explicit CliWindow(Console& console) : console(console) {}

    // One line per hand-over: while the details show, the amount text arrives after the
    // bar in the same hand-over, so it triggers the line; otherwise the bar does.
    void ProgressChanged(bool fromAmount)
    {
        // After the final status the last step only fills the bars: nothing to show then.
        const int32_t status = statusLabel.Tag();
        if (status == MsgUpToDate || status == MsgMayStart || status == MsgCouldNotUpdate)
            return;
        const bool details = downloadLabel.Visible();
        if (fromAmount != details)
            return;
        console.Progress(totalBar.Position(), totalBar.Max(), details ? downloadLabel.Caption() : String(),
            details ? speedLabel.Caption() : String());
    }

    Console& console;
    CliLabel statusLabel{[this] {
        if (!statusLabel.Caption().empty())
            console.StatusLine(ShownPath(statusLabel.Caption()));
    }};
    CliLabel downloadLabel{[this] { ProgressChanged(true); }};
    CliLabel speedLabel{[] {}};
    CliBar fileBar{[] {}};
    CliBar totalBar{[this] { ProgressChanged(false); }};
    CliButton startButton, fullCheckButton, softCheckButton;
};

struct CliOptions {
    std::optional<String> server;
    std::optional<String> game;
    bool full = false;
    bool soft = false;
    bool backup = false;
    unsigned jobs = 0;
    // Overrides the installation's updater.ini for this run.
    std::optional<int64_t> limitRate;
    std::string proxy;
    std::optional<unsigned> retryFor;
    bool allowMetered = false;
    // The player's beta code; an empty one leaves the code's channel.
    std::optional<std::string> betaCode;
    bool status = false;
};

// The longest outage --retry-for may ask the requests to ride out: a day.
constexpr unsigned MaxRetryFor = 86400;

// The value of --jobs: a whole number from 1 to MaxTransferJobs, nothing else.
std::optional<unsigned> ParseJobs(const std::string& text)
{
    const std::optional<unsigned> jobs = ParseDecimal<unsigned>(text);
    if (!jobs || *jobs < 1 || *jobs > MaxTransferJobs)
        return std::nullopt;
    return jobs;
}

String ManifestStylePath(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return Utf8ToUtf16(path);
}

// Settings from the embedded resource, overridden by the flags. False after a message
// when they are unusable.
bool LoadCliSettings(const CliOptions& options, Console& console)
{
    const bool embedded = FindResource(ResourceKey::Raw(SettingsResourceId)).has_value();
    PresentedBoxes boxes;
    if (embedded || !options.server || !options.game) {
        if (!LoadSettings(boxes))
            return false;
    } else if (!LoadTrustedKey(boxes) || !LoadChannel(boxes)) {
        // The flags replace the settings, never the key this program trusts or its channel.
        return false;
    }
    if (options.server)
        AppSettings.serverUrl = *options.server;
    if (options.game) {
        AppSettings.gamePath = *options.game;
        try {
            AppSettings.lastTimestamp = ReadInstallationState(ExtractFilePath(ExeName()), AppSettings.gamePath).value_or(0);
        } catch (const Exception& error) {
            console.Message(std::string("Error: ") + error.what());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Console console;
    CliPresenter presenter(console);
    SetDialogPresenter(&presenter);
    std::signal(SIGTERM, OnTerminateSignal);
    std::signal(SIGINT, OnTerminateSignal);

    CliOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg == "--server" && i + 1 < argc) {
            options.server = Utf8ToUtf16(argv[++i]);
        } else if (arg == "--game" && i + 1 < argc) {
            options.game = ManifestStylePath(argv[++i]);
        } else if (arg == "--full") {
            options.full = true;
        } else if (arg == "--soft") {
            options.soft = true;
        } else if (arg == "--allow-metered") {
            options.allowMetered = true;
        } else if (arg == "--backup") {
            options.backup = true;
        } else if (arg == "--jobs") {
            const std::optional<unsigned> jobs = i + 1 < argc ? ParseJobs(argv[++i]) : std::nullopt;
            if (!jobs) {
                std::fprintf(stderr, "updater-cli: --jobs takes a number from 1 to %u\n%s", MaxTransferJobs, Usage);
                return 1;
            }
            options.jobs = *jobs;
        } else if (arg == "--limit-rate") {
            const std::optional<int64_t> rate = i + 1 < argc ? ParseRateLimit(argv[++i]) : std::nullopt;
            if (!rate) {
                std::fprintf(stderr, "updater-cli: --limit-rate takes 0 (no limit) or a rate of at least 10K bytes a second, "
                                     "as 500K, 2M or a number of bytes\n%s",
                             Usage);
                return 1;
            }
            options.limitRate = *rate;
        } else if (arg == "--proxy" && i + 1 < argc) {
            options.proxy = argv[++i];
            if (const std::string fault = ProxyAddressFault(options.proxy); !fault.empty()) {
                std::fprintf(stderr, "updater-cli: %s: %s\n%s", fault.c_str(), options.proxy.c_str(), Usage);
                return 1;
            }
        } else if (arg == "--beta-code" && i + 1 < argc && argv[i + 1][0] != '\0') {
            options.betaCode = argv[++i];
        } else if (arg == "--leave-beta") {
            options.betaCode = std::string();
        } else if (arg == "--status") {
            options.status = true;
        } else if (arg == "--retry-for") {
            const std::optional<unsigned> seconds = i + 1 < argc ? ParseDecimal<unsigned>(argv[++i]) : std::nullopt;
            if (!seconds || *seconds > MaxRetryFor) {
                std::fprintf(stderr, "updater-cli: --retry-for takes a number of seconds from 0 to %u\n%s", MaxRetryFor, Usage);
                return 1;
            }
            options.retryFor = *seconds;
        } else {
            std::fprintf(stderr, "updater-cli: unexpected argument %s\n%s", arg.c_str(), Usage);
            return 1;
        }
    }
    if (options.full && options.soft) {
        std::fprintf(stderr, "updater-cli: --full and --soft exclude each other\n%s", Usage);
        return 1;
    }
    // The installation is this program's own folder, wherever it was started from: the
    // caller's folder is never written.
    try {
        EnterOwnFolder();
    } catch (const Exception& error) {
        console.Message(std::string("Error: ") + error.what());
        return 1;
    }
    // One updater per installation, the window's or this one.
    const FolderLock lock(std::filesystem::current_path().string());
    if (lock.Busy()) {
        console.Message(Utf16ToUtf8(LanguageText(0, MsgAnotherUpdater)));
        return 1;
    }
    if (!LoadCliSettings(options, console))
        return 1;
    if (options.betaCode) {
        try {
            const std::string path = LiveStatePath(ExtractFilePath(ExeName()));
            LiveState state = ReadLiveState(path);
            EnterBetaCode(state, BetaCodeProduct(AppSettings.trustedProduct, AppSettings.shortcutName), *options.betaCode);
            WriteLiveState(path, state);
        } catch (const Exception& error) {
            console.Message(std::string("Error: ") + error.what());
            return 1;
        }
    }

    CliWindow window(console);
    DownloadSettings settings;
    settings.address = AppSettings.serverUrl;
    settings.gameExecutable = AppSettings.gamePath;
    settings.backup = options.backup || (!options.full && !options.soft && AppSettings.makeBackup);
    settings.fullCheck = options.full || options.soft;
    settings.entrySet = options.soft ? OtherEntries : CriticalEntries;
    settings.views = RunViewsOf(window);
    settings.commandLine = true;
    FolderHandles updaterFolder(ExtractFilePath(ExeName()));
    const UpdaterIni ini = ReadUpdaterIni(updaterFolder, AppSettings.gamePath);
    // The window's language: 0, unless updater.ini names another.
    settings.strings = LanguageTexts(StartLanguage(ini));
    settings.trustedKey = AppSettings.trustedKey;
    settings.trustedProduct = AppSettings.trustedProduct;
    settings.channel = AppSettings.channel;
    settings.transferOptions.jobs = options.jobs;
    const int64_t limitRate = options.limitRate.value_or(ini.limitRate);
    settings.rateLimit = std::make_shared<RateLimit>(limitRate);
    // Nobody is there to answer: with metered=ask, a metered connection downloads nothing
    // unless the caller said it may.
    settings.metered = ini.meteredAsk && !options.allowMetered ? MeteredPolicy::Wait : MeteredPolicy::Download;
    settings.meteredConnection = [] { return QueryMeteredConnection() == MeteredState::Yes; };
    settings.stageOnMetered = !ini.meteredAsk || options.allowMetered;
    if (ini.hours.scheduled)
        settings.schedule = std::make_shared<DownloadSchedule>(ini.hours, limitRate, LocalMinuteOfDay);
    settings.proxy = options.proxy;
    if (options.retryFor)
        settings.transferOptions.retryFor = std::chrono::seconds(*options.retryFor);
    settings.caption = ProductCaption(AppSettings.shortcutName);
    if (options.status) {
        try {
            std::fputs(LiveStatusText(QueryLiveStatus(settings)).c_str(), stdout);
        } catch (const Exception& error) {
            console.Message(std::string("Error: ") + error.what());
            return 1;
        }
        SetDialogPresenter(nullptr);
        return 0;
    }

    TaskbarProgress* const noTaskbar = nullptr;
    int exitCode = 2;
    {
        auto run = std::make_unique<TDownloaderThread>(settings, &noTaskbar, &AppSettings.lastTimestamp);
        ActiveRun = run.get();
        run->Start();
        run->WaitFor();
        HandedOver = run->Outcome() == RunOutcome::HandedOver;
        ActiveRun = nullptr;
        if (const int signal = Interrupted) {
            console.Finish();
            std::raise(signal);
        }
        exitCode = ExitCode(run->Outcome());
        // The game files are done, but the release's updater is one that could not start
        // here: a studio's monitoring must see it.
        if (exitCode == 0 && run->SelfRefused()) {
            console.Message("updater-cli: the release's updater could not start here before and is refused; this one stays");
            exitCode = 3;
        }
    }
    console.Finish();
    SetDialogPresenter(nullptr);
    return exitCode;
}
