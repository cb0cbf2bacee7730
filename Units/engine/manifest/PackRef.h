#pragma once
// An entry's pack, as the list names it (PackAttributes.h reads and writes the attributes).
#include <array>
#include <cstdint>
#include <optional>

// A delta file beside the pack (pack/DeltaFormat.h): the pack's new chunks written against
// the chunks of the release before that they replaced.
struct DeltaRef {
    std::array<uint8_t, 32> name{}; // the delta file's SHA-256, which names it
    std::array<uint8_t, 32> from{}; // the SHA-256 of the release before's file it changes
    uint64_t size = 0;
    uint64_t indexBytes = 0;               // the length of its header and index
    std::array<uint8_t, 32> indexSha256{}; // the SHA-256 of those bytes
    // A small file's delta lies in a delta bundle, the deltas of several files back to back
    // under one name (fetched by range), instead of on its own.
    bool bundled = false;
    std::array<uint8_t, 32> bundle{};
    uint64_t bundleOffset = 0;

    bool operator==(const DeltaRef&) const = default;
};

// A large file's pack laid out in chunk objects that releases share (pack/PackLayout.h):
// the table that says where each chunk lies.
struct PackTableRef {
    std::array<uint8_t, 32> name{}; // the table's SHA-256, which names it
    uint64_t size = 0;

    bool operator==(const PackTableRef&) const = default;
};

struct PackRef {
    std::array<uint8_t, 32> name{}; // the file's SHA-256, which names the pack
    uint64_t size = 0;              // the pack's length
    uint64_t indexBytes = 0;        // the length of its header and index, which come first
    std::array<uint8_t, 32> indexSha256{}; // the SHA-256 of those bytes
    std::optional<DeltaRef> delta{};       // deltas against the release before, when publish made some
    // Where a small file's pack lies when it is grouped with others into a bundle: the
    // bundle's name (the SHA-256 of its bytes) and the pack's offset in it. A pack that is
    // not bundled lies on its own, under its name.
    bool bundled = false;
    std::array<uint8_t, 32> bundle{};
    uint64_t bundleOffset = 0;
    std::optional<PackTableRef> table{}; // the pack in chunk objects, when publish laid it out so


    bool operator==(const PackRef&) const = default;
};
