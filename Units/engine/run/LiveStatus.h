#pragma once
// What updater-cli --status tells of the live game: the channel the installation follows,
// the candidate its list names with its share, whether the installation follows it, and
// the bytes of the next release already staged.
#include "Units/engine/manifest/ReleasePointers.h"
#include "Units/engine/report/DownloadSettings.h"

#include <cstdint>
#include <optional>
#include <string>

struct LiveStatus {
    std::string channel;
    // What the channel's list names; nullopt when it names none or could not be fetched or
    // accepted (a refusal told as a run tells it).
    std::optional<CandidatePointer> candidate;
    bool following = false;
    int64_t stagedBytes = 0;
};

// Fetches the list of the installation's channel as a run does (signature and product
// checked for a trusting updater), and installs nothing. Draws the installation's identity
// when a candidate asks for it and there is none yet. Throws Exception when the state
// folder cannot be read or written.
LiveStatus QueryLiveStatus(const DownloadSettings& settings);

// "channel=", "candidate=", "share=", "following=yes|no", "staged_bytes=", one a line.
std::string LiveStatusText(const LiveStatus& status);
