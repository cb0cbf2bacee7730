/*
 * Turns an installation's live state into "key=value" text and back, and keeps that text in a file
 * of its own under the state folder. Reading judges each line by itself: a value that fails its
 * check leaves its field as it was, so one damaged line costs only that line. Writing replaces the
 * whole text, so a caller reads the state, changes it and writes all of it back. Entering a beta
 * code changes the state in memory alone and lasts only once it is written.
 */
#include "Units/engine/run/LiveState.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/ReleaseChannel.h"
#include "Units/engine/manifest/Rollout.h" // IdentitySize
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/texts/PlayerMessages.h"

#include <cerrno>
#include <cstring>

namespace {

const char HexDigits[] = "0123456789abcdef";

std::string Hex(std::string_view bytes)
{
    std::string text;
    for (const char c : bytes) {
        // A plain char may be signed; without the cast a byte above 0x7F would give a negative
        // index.
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(HexDigits[byte >> 4]);
        text.push_back(HexDigits[byte & 15]);
    }
    return text;
}

// Takes only the lower-case digits Hex writes: "0A" gives nullopt, as an odd length does. Empty
// text gives empty bytes, so the caller checks the size.
std::optional<std::string> Unhex(std::string_view text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        const char* high = std::strchr(HexDigits, text[i]);
        const char* low = std::strchr(HexDigits, text[i + 1]);
        // strchr also finds the terminating zero, so a zero byte in the text gives no null
        // pointer; without the tests of *high and *low it would pass as a digit of value 16.
        if (!high || !low || !*high || !*low)
            return std::nullopt;
        bytes.push_back(static_cast<char>((high - HexDigits) << 4 | (low - HexDigits)));
    }
    return bytes;
}

} // namespace

std::string LiveStatePath(const std::string& installFolder)
{
    return StateFolder() + "/tervala-updater/live-" + Sha256Text(Sha256Of(installFolder));
}

LiveState ParseLiveState(std::string_view text)
{
    LiveState state;
    while (!text.empty()) {
        // A last line without a newline makes find return npos; both min calls keep the cut within
        // the text.
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "identity") {
            if (const std::optional<std::string> identity = Unhex(value); identity && identity->size() == IdentitySize)
                state.identity = *identity;
        } else if (key == "code_channel") {
            if (IsCodeChannel(value))
                state.codeChannel = value;
        } else if (key == "code_pending") {
            state.codePending = value == "1";
        } else if (key == "installed_channel") {
            // An empty name is kept: the default channel on record differs from nullopt, which is
            // no record.
            if (value.empty() || ChannelNameFault(value).empty())
                state.installedChannel = std::string(value);
        } else if (key == "candidate" || key.starts_with("candidate@")) {
            // "candidate" has 9 characters and the prefix 10, so min cuts 9 and leaves "", the
            // default channel; "candidate@test" leaves "test".
            const std::string_view channel = key.substr(std::min(key.size(), std::string_view("candidate@").size()));
            const std::optional<Sha256Digest> sha256 = Sha256FromText(value);
            if (sha256 && (channel.empty() || ChannelNameFault(channel).empty()))
                state.candidates[std::string(channel)] = *sha256;
        }
    }
    // Done after the loop because the lines may come in any order: a pending mark without an
    // accepted code channel is dropped.
    state.codePending = state.codePending && !state.codeChannel.empty();
    return state;
}

std::string LiveStateText(const LiveState& state)
{
    std::string text;
    if (!state.identity.empty())
        text += "identity=" + Hex(state.identity) + "\n";
    if (!state.codeChannel.empty()) {
        text += "code_channel=" + state.codeChannel + "\n";
        if (state.codePending)
            text += "code_pending=1\n";
    }
    if (state.installedChannel)
        text += "installed_channel=" + *state.installedChannel + "\n";
    for (const auto& [channel, sha256] : state.candidates)
        text += (channel.empty() ? std::string("candidate") : "candidate@" + channel) + "=" + Sha256Text(sha256) + "\n";
    return text;
}

LiveState ReadLiveState(const std::string& path)
{
    if (!FileExists(path))
        return LiveState();
    return ParseLiveState(ReadWholeFile(path));
}

void WriteLiveState(const std::string& path, const LiveState& state)
{
    // The folder comes with its final "/", which is cut off before the folders are created; path
    // must therefore have a folder part.
    const std::string folder = ExtractFilePath(path);
    if (!ForceDirectories(folder.substr(0, folder.size() - 1)))
        throw Exception(folder + ": " + std::strerror(errno));
    WriteFileAtomically(path, LiveStateText(state), 0600, true);
}

std::string EffectiveChannel(const LiveState& state, std::string_view ownChannel)
{
    return state.codeChannel.empty() ? std::string(ownChannel) : state.codeChannel;
}

std::string BetaCodeProduct(const std::string& trustedProduct, const String& shortcutName)
{
    return trustedProduct.empty() ? Utf16ToUtf8(ProductCaption(shortcutName)) : trustedProduct;
}

void EnterBetaCode(LiveState& state, const std::string& product, std::string_view code)
{
    state.codeChannel = CodeChannel(product, code);
    // Without a channel there is no code to try out, so an earlier pending mark is cleared too.
    state.codePending = !state.codeChannel.empty();
}
