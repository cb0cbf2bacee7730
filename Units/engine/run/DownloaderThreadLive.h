#pragma once
// The live game's steps of a run: the channel it installs from, a beta code's first run,
// and the candidate release an installation follows (ReleaseChannel.h, ReleasePointers.h,
// Rollout.h, LiveState.h).
#include "Units/engine/manifest/ReleasePointers.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/run/LiveState.h"

class Transfer;

// Whether the failed list request found no list there (403, 404 or 410: a static server or
// object storage answers so for a folder nobody published).
bool NoListThere(const Transfer& transfer);

// Whether an installation in state follows candidate of channel: it installed it already
// (a halted candidate stays with those who have it), it installed an earlier candidate and
// this one is not halted, or its bucket lies below the share.
bool FollowsCandidate(const LiveState& state, const std::string& channel, const CandidatePointer& candidate);

// GET the list pointer names (relative to the settings' address) into the transfer's
// manifestBody. False when it cannot be fetched (the problem kept for the box that ends the
// run) or its bytes are not those the pointer names (refused as not signed by the
// publisher, in a box, for a trusting updater and any other alike: the pointer was signed).
bool RequestPointedList(RunReport& report, Transfer& transfer, const ReleasePointer& pointer);
