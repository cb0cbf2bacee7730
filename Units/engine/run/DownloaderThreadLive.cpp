/*
 * Answers the questions a run has about a channel's releases: whether a failed request means that
 * no list exists, whether this installation takes a candidate, and whether a fetched list is the
 * one its pointer names. RequestPointedList leaves the accepted body in the transfer, from where
 * StageNextRelease takes it once the call gave true.
 */
#include "Units/engine/run/DownloaderThreadLive.h"

#include "Units/engine/manifest/ReleaseSignature.h"
#include "Units/engine/manifest/Rollout.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/run/DownloaderThreadManifest.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "Units/engine/transfer/Transfer.h"

bool NoListThere(const Transfer& transfer)
{
    const long status = transfer.ThisAttempt().httpStatus;
    return status == 403 || status == 404 || status == 410;
}

bool FollowsCandidate(const LiveState& state, const std::string& channel, const CandidatePointer& candidate)
{
    // An installation on an earlier candidate stays in the rollout: its release is newer
    // than the channel's list, which it cannot go back to.
    if (const auto followed = state.candidates.find(channel); followed != state.candidates.end())
        return followed->second == candidate.sha256 || candidate.share > 0;
    // An installation without an identity has no bucket and stays out of a rollout it has not
    // joined yet.
    return !state.identity.empty() && FollowsShare(RolloutBucket(state.identity, candidate.sha256), candidate.share);
}

bool RequestPointedList(RunReport& report, Transfer& transfer, const ReleasePointer& pointer)
{
    if (!RequestManifest(transfer, pointer.list)) {
        if (!transfer.Failure().reason.empty())
            report.SetProblem(MsgListFailed, {transfer.Failure().reason}, MsgAdviceConnection, transfer.Failure().details);
        report.SetStatus(MsgCouldNotUpdate);
        report.Publish();
        return false;
    }
    // The digest covers the whole body as received, so it is compared before AcceptListSignature
    // cuts the body down to its signed length.
    if (Sha256Of(transfer.ManifestBody()) != pointer.sha256) {
        report.Tell({RefusalText(ListRefusal::NotSigned), report.Caption(), MsgIcon::Error});
        report.SetStatus(MsgCouldNotUpdate);
        report.Publish();
        return false;
    }
    return true;
}
