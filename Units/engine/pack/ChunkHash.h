#pragma once
// A chunk's name in a pack's index: the first 128 bits of the SHA-256 of its uncompressed
// bytes. Half the digest keeps the index (fetched with every patch) at 24 bytes a chunk
// instead of 40, and 128 bits leave an accidental match between two different chunks out of
// reach (about n² / 2^129 for n chunks). A forged match gains nothing either: a patched file
// is accepted only by its full digests in the list.
#include <array>
#include <cstdint>
#include <string_view>

using ChunkHash = std::array<uint8_t, 16>;

ChunkHash ChunkHashOf(std::string_view bytes);
