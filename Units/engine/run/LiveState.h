#pragma once
// What an installation keeps of the live game's releases, outside its folder as the
// rollback floor is (StateFolder(), "tervala-updater/live-" and a digest of the folder's
// path): whoever may write the game's files cannot move it to another channel, give it
// another identity or say it follows a candidate. "key=value" lines:
//
//   identity=<64 hex digits>      drawn once; never sent anywhere (Rollout.h)
//   code_channel=code-<32 hex>    the channel the player's beta code opened; none: the
//                                 updater's own channel (packwright --channel)
//   code_pending=1                the code awaits its first run, which tells a wrong one
//   installed_channel=NAME        the channel whose release is installed
//   candidate=<64 hex digits>     the candidate list installed from the default channel,
//   candidate@NAME=<64 hex>       and from channel NAME, while it is followed
//
// The beta code itself is never stored: only the channel it derives.
#include "Platform/Text.h"
#include "Units/engine/manifest/FileRecord.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

struct LiveState {
    std::string identity; // IdentitySize raw bytes; empty until drawn
    std::string codeChannel;
    bool codePending = false;
    // nullopt before a run recorded one: the installation is on the default channel, as
    // every installation was before channels.
    std::optional<std::string> installedChannel;
    // The candidate followed, by channel: an installation that comes back to a channel
    // follows the candidate it had there (its floor stands at that candidate's time).
    std::map<std::string, Sha256Digest> candidates;

    bool operator==(const LiveState&) const = default;
};

// The state file of the installation folder (with its final "/").
std::string LiveStatePath(const std::string& installFolder);

// The state a file's text holds; what it does not say right reads as not said.
LiveState ParseLiveState(std::string_view text);
std::string LiveStateText(const LiveState& state);

// The recorded state; an empty one when there is none. Throws Exception when the file
// exists but cannot be read.
LiveState ReadLiveState(const std::string& path);
// Replaces the file atomically (mode 0600), creating its folders; throws Exception.
void WriteLiveState(const std::string& path, const LiveState& state);

// The channel the installation follows: the beta code's, else the updater's own.
std::string EffectiveChannel(const LiveState& state, std::string_view ownChannel);

// The product a beta code is salted with: the trusted product (packwright --product), else
// the product's name (ProductCaption).
std::string BetaCodeProduct(const std::string& trustedProduct, const String& shortcutName);
// The player entered code: the installation joins its channel at the next run, which tells
// a code that opens none. An empty code leaves the code's channel: the next run returns to
// the updater's own channel's release, older or not.
void EnterBetaCode(LiveState& state, const std::string& product, std::string_view code);
