/*
 * Asks the server for the list of the channel the installation follows and tells what it says,
 * without installing anything. The recorded state gives the channel, the channel gives the
 * address, and the list goes through the signature and product checks before its candidate is
 * read. A step that fails returns the status as filled so far: channel and staged bytes, no
 * candidate.
 */
#include "Units/engine/run/LiveStatus.h"

#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Units/engine/manifest/ManifestSlices.h"
#include "Units/engine/manifest/ReleaseChannel.h"
#include "Units/engine/manifest/Rollout.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/run/DownloaderThreadLive.h"
#include "Units/engine/run/DownloaderThreadManifest.h"
#include "Units/engine/run/DownloaderThreadRelease.h"
#include "Units/engine/run/LiveState.h"
#include "Units/engine/run/StagingArea.h"
#include "Units/engine/transfer/Transfer.h"

#include <curl/curl.h>

namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

} // namespace

LiveStatus QueryLiveStatus(const DownloadSettings& settings)
{
    const std::string statePath = LiveStatePath(ExtractFilePath(ExeName()));
    LiveState state = ReadLiveState(statePath);
    LiveStatus status;
    status.channel = EffectiveChannel(state, settings.channel);
    status.stagedBytes = StagedBytes();

    DownloadSettings channel = settings;
    // The copy gets default views in place of the caller's; settings itself stays as it is.
    channel.views = RunViews();
    channel.channel = status.channel;
    channel.address = settings.address + Utf8ToUtf16(ChannelFolder(status.channel));
    // Declared before transfer: locals are destroyed in reverse order, so curl's global cleanup
    // runs after the transfer is gone.
    const CurlGlobal curl;
    TaskbarProgress* const noTaskbar = nullptr;
    RunReport report(channel, &noTaskbar);
    Transfer transfer(report, channel);
    if (!transfer.Handle() || !RequestManifest(transfer))
        return status;
    std::string listBody = transfer.TakeManifestBody();
    if (!AcceptListSignature(report, channel, listBody))
        return status;
    const ManifestSlices manifest(listBody, report);
    const pugi::xml_node release = manifest.Head().document_element().first_child();
    if (!AcceptReleaseProduct(report, channel, release))
        return status;
    status.candidate = ReadCandidate(release);
    if (status.candidate && state.identity.empty()) {
        // Stored as soon as it is drawn, and before the answer is worked out, so that later runs
        // read this identity instead of drawing another.
        state.identity = NewIdentity();
        WriteLiveState(statePath, state);
    }
    status.following = status.candidate && FollowsCandidate(state, status.channel, *status.candidate);
    return status;
}

std::string LiveStatusText(const LiveStatus& status)
{
    // Without a candidate its lines stay, with empty values, so a reader finds the same five keys
    // in the same order.
    std::string text = "channel=" + status.channel + "\n";
    text += "candidate=" + (status.candidate ? status.candidate->list : std::string()) + "\n";
    text += "share=" + (status.candidate ? SharePercentText(status.candidate->share) : std::string()) + "\n";
    text += std::string("following=") + (status.following ? "yes" : "no") + "\n";
    text += "staged_bytes=" + std::to_string(status.stagedBytes) + "\n";
    return text;
}
