#pragma once
// What a front end hands to an update run: the server, the game, the kind of run, the
// views that show it and the current language's strings.
#include "Units/engine/manifest/Manifest.h"
#include "Units/engine/report/DownloadSchedule.h"
#include "Units/engine/report/RateLimit.h"
#include "Units/engine/report/UpdateView.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Offsets of the language strings from a language's base.
enum LanguageString : int32_t {
    MsgFonts = 0,
    MsgCheckingWait = 1,
    MsgChecking = 2,
    MsgCouldNotUpdate = 3,
    MsgDownloading = 4,
    MsgExtracting = 5,
    MsgMayStart = 6,
    MsgUpToDate = 7,
    MsgDownloadingList = 8,
    MsgUpdateFailed = 9,
    MsgLoading = 10,
    // The project's own statuses, beyond the run (Platform/Strings.h), among the player's
    // messages (texts/PlayerMessages.h). "%s": the seconds until the request is made again.
    MsgRetrying = 1000,
    // An entry made from the installed file's chunks and the ones fetched ("%s": its path).
    MsgPatching = 1007,
};

// An entry above this size is fetched by a request of its own.
constexpr int64_t LargeFileSize = 10485760;

// The retries whose pauses TransferOptions::retryPauses lists; a request goes on retrying
// after longer pauses for as long as its ride-out (TransferOptions::retryFor) allows.
constexpr int RetryCount = 3;

// The most requests a transfer phase makes at once.
constexpr unsigned MaxTransferJobs = 8;

// How patient the requests are, and how many are made at once. The front ends keep the
// defaults (updater-cli may set the number); tests shorten the patience.
struct TransferOptions {
    // Requests made at once, 1 to MaxTransferJobs; 0: one per processor this process may
    // use, at least 2.
    unsigned jobs = 0;
    // Time allowed to establish a connection.
    std::chrono::milliseconds connectTimeout{20000};
    // A request that receives no byte for this long has stalled (whole seconds).
    std::chrono::seconds stallTimeout{30};
    // A request whose speed stays below lowSpeedFloor bytes a second for lowSpeedTime is
    // given up (and retried) too: a server that trickles a byte now and then is never
    // silent, but would hold the run for ever.
    long lowSpeedFloor = 1000;
    std::chrono::seconds lowSpeedTime{60};
    // The pause before each retry; later pauses double the last one, up to longestRetryPause.
    std::array<std::chrono::milliseconds, RetryCount> retryPauses{std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
                                                                 std::chrono::milliseconds(4000)};
    std::chrono::milliseconds longestRetryPause{15000};
    // How long a request rides out an outage (its failed attempts and the pauses between
    // them, since it last made progress) before it fails for good (updater-cli --retry-for).
    std::chrono::milliseconds retryFor{120000};
    // The list's ride-out when it is shorter, counted from its first attempt and ending an
    // attempt in flight (until an answer comes): the window's start-up run, which must end
    // soon when the server is down so that the player can play. None: retryFor.
    std::optional<std::chrono::milliseconds> listRideOut;
};

// What a run with files to download does when the system says the connection is metered.
enum class MeteredPolicy {
    Download, // downloads as on any other connection
    Ask,      // asks the player, telling the update's size: Download or Not now
    Wait,     // downloads nothing; the run ends postponed
};

struct DownloadSettings {
    String address; // base address of the update server; ends with "/"
    // The caption of every box the run shows: the product's name (ProductCaption); empty:
    // MsgCaption.
    String caption;
    String gameExecutable;
    bool backup = false;
    bool fullCheck = false;
    int32_t entrySet = CriticalEntries;
    RunViews views;
    std::vector<String> strings; // the current language; entry i is string i
    // updater-cli's run: nobody presses a box's button, so the advice of a failed run says
    // to run the updater again.
    bool commandLine = false;
    bool skipPeerVerification = false;
    bool skipHostVerification = false;
    TransferOptions transferOptions;
    // The raw Ed25519 release key the list must be signed with; empty: lists are not checked.
    std::string trustedKey;
    // The product a list signed with it must name (ReleaseProduct.h); empty: any or none.
    std::string trustedProduct;
    // The updater's own release channel (packwright --channel, ReleaseChannel.h); empty: the
    // default one. A player's beta code takes its place (LiveState.h).
    std::string channel;
    // The speed limit every request of the run draws from; null: none. Shared with the front
    // end, which may change the rate while the run is under way.
    std::shared_ptr<RateLimit> rateLimit;
    // The proxy of every request (ProxyAddress.h), whatever the environment says; empty:
    // libcurl's choice from http_proxy, https_proxy, ALL_PROXY and no_proxy.
    std::string proxy;
    MeteredPolicy metered = MeteredPolicy::Download;
    // Whether the system says the connection is metered now; asked once a run has files to
    // download, and only when metered is not Download. Null: never metered.
    std::function<bool()> meteredConnection;
    // Whether the next release's pre-download may run on a metered connection (the player's
    // metered=ask says not: it waits for another connection, as in hours of waiting).
    bool stageOnMetered = true;
    // The hours of full speed and of waiting or a lower limit; null: every hour at rateLimit's
    // rate. A run follows it while it downloads (and then sets rateLimit's rate).
    std::shared_ptr<DownloadSchedule> schedule;
};
