/*
 * Reads the candidate and next pointers from a release element and converts rollout shares between
 * text and basis points. Both readers get path and digest through ReadPointer, then add their own
 * number, and give nothing if either part fails. The path rules here are what
 * ReleasePointer::Folder relies on when it cuts a fixed length off the end.
 */
#include "Units/engine/manifest/ReleasePointers.h"

#include "Platform/Digits.h"

#include <algorithm>

namespace {

constexpr size_t MaxPointerPath = 200;

bool SegmentCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

std::optional<ReleasePointer> ReadPointer(const pugi::xml_node& release, const char* name, const char* digest)
{
    const pugi::xml_attribute list = release.attribute(name);
    if (!list || !PointerPathIsSafe(list.value()))
        return std::nullopt;
    const std::optional<Sha256Digest> sha256 = Sha256FromText(release.attribute(digest).value());
    if (!sha256)
        return std::nullopt;
    return ReleasePointer{list.value(), *sha256};
}

} // namespace

bool PointerPathIsSafe(std::string_view path)
{
    // The required ending includes the slash, so there is a folder before the file name and
    // Folder() can drop the 9 characters of "files.xml": "next/A/files.xml" gives "next/A/".
    // Colons, backslashes and percent signs fail the character test, which rules out full URLs and
    // escaped separators.
    if (path.size() > MaxPointerPath || !path.ends_with("/files.xml") || !std::all_of(path.begin(), path.end(), [](char c) {
            return SegmentCharacter(c) || c == '/';
        }))
        return false;
    for (size_t start = 0; start < path.size();) {
        // The last segment has no slash after it; min turns npos into the path's length, and start
        // then passes the end and stops the loop.
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        // An empty segment means a leading or doubled slash; ".." would climb out of the channel's
        // folder.
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::optional<CandidatePointer> ReadCandidate(const pugi::xml_node& release)
{
    const std::optional<ReleasePointer> pointer = ReadPointer(release, "candidate", "candidate_sha256");
    const std::string_view text = release.attribute("share").value();
    // Five digits are enough for FullShare, 10000; longer text is refused before it is parsed.
    const std::optional<uint32_t> share = text.size() <= 5 ? ParseDecimal<uint32_t>(text) : std::nullopt;
    if (!pointer || !share || *share > FullShare)
        return std::nullopt;
    CandidatePointer candidate;
    static_cast<ReleasePointer&>(candidate) = *pointer;
    candidate.share = *share;
    return candidate;
}

std::optional<NextPointer> ReadNext(const pugi::xml_node& release)
{
    const std::optional<ReleasePointer> pointer = ReadPointer(release, "next", "next_sha256");
    const std::string_view text = release.attribute("live").value();
    // Eighteen digits stay below 2^63, so the cast to int64_t below cannot turn negative.
    const std::optional<uint64_t> live = text.size() <= 18 ? ParseDecimal<uint64_t>(text) : std::nullopt;
    if (!pointer || !live)
        return std::nullopt;
    NextPointer next;
    static_cast<ReleasePointer&>(next) = *pointer;
    next.live = static_cast<int64_t>(*live);
    return next;
}

std::optional<uint32_t> ParseSharePercent(std::string_view text)
{
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // A dot needs a digit on both sides, so "5." and ".5" are refused. With 3 and 2 digits at
    // most, the sum below cannot exceed 99999.
    if (whole.empty() || whole.size() > 3 || fraction.size() > 2 || (dot != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    const std::optional<uint32_t> percent = ParseDecimal<uint32_t>(whole);
    std::optional<uint32_t> hundredths = fraction.empty() ? std::optional<uint32_t>(0) : ParseDecimal<uint32_t>(fraction);
    if (!percent || !hundredths)
        return std::nullopt;
    // A single decimal counts tenths: "2.5" has fraction 5, which becomes 50, and the share is 2 *
    // 100 + 50 = 250.
    if (fraction.size() == 1)
        *hundredths *= 10;
    const uint32_t share = *percent * 100 + *hundredths;
    if (share > FullShare)
        return std::nullopt;
    return share;
}

std::string SharePercentText(uint32_t share)
{
    std::string text = std::to_string(share / 100);
    if (const uint32_t rest = share % 100; rest != 0) {
        // Drops a trailing zero and keeps a leading one: 250 gives "2.5", 205 gives "2.05" and 225
        // gives "2.25".
        text += rest % 10 == 0 ? "." + std::to_string(rest / 10) : (rest < 10 ? ".0" : ".") + std::to_string(rest);
    }
    return text;
}
