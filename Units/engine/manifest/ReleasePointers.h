#pragma once
// What a list may say about other releases of its channel, inside its signed bytes, as
// attributes of the release element (an older updater reads every element after it as an
// entry, and passes attributes it does not know over):
//
//   candidate="rollout/41D9.../files.xml" candidate_sha256="..." share="500"
//       a candidate release, followed by the installations whose rollout bucket
//       (Rollout.h) lies below share basis points (500: 5 %); share 0 halts it
//   next="next/41D9.../files.xml" next_sha256="..." live="1767225600"
//       the next release, fetched into the staging area before it goes live at live
//       (seconds since 1970, by the server's clock)
//
// A pointer names the list by its path relative to the folder of the list that holds the
// pointer (the channel's) and by the SHA-256 of its bytes (signatures included), so the
// signature over this list vouches for that one too; the named list is checked as any list
// is besides. The list's objects lie beside it.
#include "Units/engine/manifest/FileRecord.h"

#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Shares are basis points: 10000 is every installation.
constexpr uint32_t FullShare = 10000;

struct ReleasePointer {
    std::string list;   // "rollout/NAME/files.xml": lowercase segments, no "." or ".."
    Sha256Digest sha256{};
    // The list's folder, with its final "/".
    std::string Folder() const { return list.substr(0, list.size() - 9); }
};

struct CandidatePointer : ReleasePointer {
    uint32_t share = 0;
};

struct NextPointer : ReleasePointer {
    int64_t live = 0;
};

// Whether path may be a pointer's list: segments of a-z, A-Z, 0-9, "-", "_" and "."
// (no segment "." or ".."), at most 200 bytes, the last one "files.xml".
bool PointerPathIsSafe(std::string_view path);

// The release element's pointers; nullopt when it has none or one of its attributes is
// missing or malformed (a pointer is all or nothing).
std::optional<CandidatePointer> ReadCandidate(const pugi::xml_node& release);
std::optional<NextPointer> ReadNext(const pugi::xml_node& release);

// A share's text, "0" to "100" with up to two decimals ("2.5", "0.25"), as basis points;
// nullopt when it is none.
std::optional<uint32_t> ParseSharePercent(std::string_view text);
// Basis points as a percentage for people: "5", "2.5", "0.25".
std::string SharePercentText(uint32_t share);
