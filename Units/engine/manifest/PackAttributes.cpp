/*
 * Turns an entry's pack into attributes of its list element and back, and builds the release paths
 * of packs, deltas, bundles, tables and chunk objects. Reading goes from strict to lenient: the
 * pack's own attributes decide whether there is a pack at all, then the delta, the bundles and the
 * table are each added only when their group is complete. The writer emits the same attribute
 * names under the same conditions, so a change to a name or a condition has to be made on both
 * sides. Paths and digest attributes share one hex spelling, Sha256Text.
 */
#include "Units/engine/manifest/PackAttributes.h"

#include "Platform/Digits.h"

std::string Sha256Text(const Sha256Digest& digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : digest) {
        // High half first, so the byte 0xA7 becomes "a7" and 32 bytes give 64 digits.
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

// Looks only at the name: a pack whose bundled flag or table is set still gets its packs/ path
// here, so the caller picks BundlePath or TablePath itself. DeltaPath, by contrast, follows the
// delta's bundled flag.
std::string PackPath(const PackRef& pack) { return std::string(PacksFolder) + "/" + Sha256Text(pack.name); }

std::string BundlePath(const Sha256Digest& bundle) { return std::string(BundlesFolder) + "/" + Sha256Text(bundle); }

std::string TablePath(const Sha256Digest& table) { return std::string(TablesFolder) + "/" + Sha256Text(table); }

std::string ChunkObjectPath(const Sha256Digest& object) { return std::string(ChunkObjectsFolder) + "/" + Sha256Text(object); }

std::optional<PackRef> ReadPackRef(const pugi::xml_node& entry)
{
    const std::optional<Sha256Digest> name = Sha256FromText(entry.attribute("pack").value());
    const std::optional<uint64_t> size = ParseDecimal<uint64_t>(entry.attribute("packsize").value());
    const std::optional<uint64_t> indexBytes = ParseDecimal<uint64_t>(entry.attribute("packindex").value());
    const std::optional<Sha256Digest> indexSha256 = Sha256FromText(entry.attribute("packindexsha256").value());
    // pugixml gives empty text for a missing attribute, so absent and malformed values are turned
    // away by the same test. The index is part of the pack, hence its length may equal packsize
    // but not exceed it.
    if (!name || !size || !indexBytes || !indexSha256 || *indexBytes > *size)
        return std::nullopt;
    // Compares an optional with an optional: an entry without a readable "sha256" yields nullopt,
    // which differs from the name and so drops the pack as well.
    if (Sha256FromText(entry.attribute("sha256").value()) != name)
        return std::nullopt;
    PackRef pack{.name = *name, .size = *size, .indexBytes = *indexBytes, .indexSha256 = *indexSha256};
    const std::optional<Sha256Digest> delta = Sha256FromText(entry.attribute("delta").value());
    const std::optional<uint64_t> deltaSize = ParseDecimal<uint64_t>(entry.attribute("deltasize").value());
    const std::optional<uint64_t> deltaIndex = ParseDecimal<uint64_t>(entry.attribute("deltaindex").value());
    const std::optional<Sha256Digest> deltaIndexSha256 = Sha256FromText(entry.attribute("deltaindexsha256").value());
    const std::optional<Sha256Digest> deltaFrom = Sha256FromText(entry.attribute("deltafrom").value());
    // From here on a bad group costs only itself: the pack is still returned, without its delta.
    if (delta && deltaFrom && deltaSize && deltaIndex && deltaIndexSha256 && *deltaIndex <= *deltaSize)
        pack.delta = DeltaRef{.name = *delta, .from = *deltaFrom, .size = *deltaSize, .indexBytes = *deltaIndex,
                              .indexSha256 = *deltaIndexSha256};
    const std::optional<Sha256Digest> deltaBundle = Sha256FromText(entry.attribute("deltabundle").value());
    const std::optional<uint64_t> deltaOffset = ParseDecimal<uint64_t>(entry.attribute("deltaoffset").value());
    // Depends on the delta accepted above, since its size is needed for the bound. The subtraction
    // keeps offset + size from wrapping: with size 100, the largest offset taken is UINT64_MAX -
    // 100.
    if (pack.delta && deltaBundle && deltaOffset && *deltaOffset <= UINT64_MAX - pack.delta->size) {
        pack.delta->bundled = true;
        pack.delta->bundle = *deltaBundle;
        pack.delta->bundleOffset = *deltaOffset;
    }
    const std::optional<Sha256Digest> bundle = Sha256FromText(entry.attribute("bundle").value());
    const std::optional<uint64_t> offset = ParseDecimal<uint64_t>(entry.attribute("bundleoffset").value());
    // The same bound for the pack itself, so a range computed as bundleOffset + size fits in 64
    // bits.
    if (bundle && offset && *offset <= UINT64_MAX - *size) {
        pack.bundled = true;
        pack.bundle = *bundle;
        pack.bundleOffset = *offset;
    }
    const std::optional<Sha256Digest> table = Sha256FromText(entry.attribute("packtable").value());
    const std::optional<uint64_t> tableSize = ParseDecimal<uint64_t>(entry.attribute("packtablesize").value());
    if (table && tableSize)
        pack.table = PackTableRef{.name = *table, .size = *tableSize};
    return pack;
}

// Appends without looking for attributes already there, so writing twice to one element would
// leave duplicates. The entry's "sha256" is not written here, yet ReadPackRef needs it to equal
// the pack's name.
void WritePackRef(pugi::xml_node entry, const PackRef& pack)
{
    entry.append_attribute("pack") = Sha256Text(pack.name).c_str();
    entry.append_attribute("packsize") = static_cast<unsigned long long>(pack.size);
    entry.append_attribute("packindex") = static_cast<unsigned long long>(pack.indexBytes);
    entry.append_attribute("packindexsha256") = Sha256Text(pack.indexSha256).c_str();
    if (pack.delta) {
        entry.append_attribute("delta") = Sha256Text(pack.delta->name).c_str();
        entry.append_attribute("deltafrom") = Sha256Text(pack.delta->from).c_str();
        entry.append_attribute("deltasize") = static_cast<unsigned long long>(pack.delta->size);
        entry.append_attribute("deltaindex") = static_cast<unsigned long long>(pack.delta->indexBytes);
        entry.append_attribute("deltaindexsha256") = Sha256Text(pack.delta->indexSha256).c_str();
        // Nested in the delta's block because ReadPackRef ignores a delta bundle without a delta.
        if (pack.delta->bundled) {
            entry.append_attribute("deltabundle") = Sha256Text(pack.delta->bundle).c_str();
            entry.append_attribute("deltaoffset") = static_cast<unsigned long long>(pack.delta->bundleOffset);
        }
    }
    if (pack.bundled) {
        entry.append_attribute("bundle") = Sha256Text(pack.bundle).c_str();
        entry.append_attribute("bundleoffset") = static_cast<unsigned long long>(pack.bundleOffset);
    }
    if (pack.table) {
        entry.append_attribute("packtable") = Sha256Text(pack.table->name).c_str();
        entry.append_attribute("packtablesize") = static_cast<unsigned long long>(pack.table->size);
    }
}

std::string DeltaPath(const DeltaRef& delta)
{
    return delta.bundled ? BundlePath(delta.bundle) : std::string(PacksFolder) + "/" + Sha256Text(delta.name);
}
