#pragma once
// An entry's pack in the list: attributes beside the entry's own, which updaters that know
// nothing of packs ignore (they still fetch the entry's bzip2 object).
//
//   pack="<64 hex>"             the file's SHA-256 (equal to the entry's "sha256"), which
//                               names the pack: packs/<64 hex> beside the objects
//   packsize="<decimal>"        the pack's length in bytes
//   packindex="<decimal>"       the length of its header and index, which come first
//   packindexsha256="<64 hex>"  the SHA-256 of those bytes, so that a signed list vouches
//                               for the index fetched alone
//
// All four or none: an entry whose attributes are incomplete or malformed has no pack. A
// small file's pack may lie in a bundle, several packs back to back under one name that
// updaters fetch by range (a fresh install: a few large requests instead of one a file):
//
//   bundle="<64 hex>"           the SHA-256 of the bundle's bytes: bundles/<64 hex>
//   bundleoffset="<decimal>"    where the pack starts in it (its length is packsize)
//
// Both or none; an entry with one of them malformed is read as unbundled.
//
// A large file's pack may also lie in chunk objects that releases share (pack/PackLayout.h),
// which updaters before them ignore (they fetch packs/<64 hex>):
//
//   packtable="<64 hex>"        the SHA-256 of the pack's table: tables/<64 hex>
//   packtablesize="<decimal>"   the table's length
//
// Both or none.
//
// Beside them, when publish made deltas of the pack's new chunks against the release before
// (pack/DeltaFormat.h), five more, all or none, which updaters before deltas ignore:
//
//   delta="<64 hex>"             the delta file's SHA-256, which names it: packs/<64 hex>
//   deltafrom="<64 hex>"         the SHA-256 of the file of the release before it changes
//   deltasize="<decimal>"        its length in bytes
//   deltaindex="<decimal>"       the length of its header and index
//   deltaindexsha256="<64 hex>"  the SHA-256 of those bytes
//
// A small file's delta lies in a delta bundle instead (bundles/<64 hex>, the deltas of a
// release's small files back to back), named by two more, both or none:
//
//   deltabundle="<64 hex>"       the SHA-256 of the delta bundle's bytes
//   deltaoffset="<decimal>"      where the delta starts in it (its length is deltasize)
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/manifest/PackRef.h"

#include <pugixml.hpp>

#include <optional>
#include <string>

// The folder of the release that holds the packs, and a pack's path in the release.
inline constexpr const char* PacksFolder = "packs";
inline constexpr const char* BundlesFolder = "bundles";
inline constexpr const char* TablesFolder = "tables";
inline constexpr const char* ChunkObjectsFolder = "chunks";
std::string PackPath(const PackRef& pack);
// A delta file's path: packs/<64 hex>, or its delta bundle's when it lies in one.
std::string DeltaPath(const DeltaRef& delta);
// A bundle's path in the release: bundles/<64 hex>.
std::string BundlePath(const Sha256Digest& bundle);
// A pack's table, and a chunk object: tables/<64 hex>, chunks/<64 hex>.
std::string TablePath(const Sha256Digest& table);
std::string ChunkObjectPath(const Sha256Digest& object);

// The entry element's pack: nullopt unless all four attributes are there, the digests are 64
// hex digits, the lengths plain decimal numbers with the index no longer than the pack, and
// the name the entry's "sha256".
std::optional<PackRef> ReadPackRef(const pugi::xml_node& entry);

// Adds the four attributes to an entry element, the two of its bundle when it has one, the
// two of its table when it has one, and the delta's five when it has one.
void WritePackRef(pugi::xml_node entry, const PackRef& pack);

// 64 lower-case hex digits.
std::string Sha256Text(const Sha256Digest& digest);
