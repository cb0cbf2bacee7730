// pngpack: builds, stores, lists and unpacks the updater's skin image pack.
//
//   pngpack -o PACK ID=FILE.png...       write a pack file (the first image at offset 0)
//   pngpack --into EXE ID=FILE.png...    store the pack as raw data 1 in an updater
//
// A picture FILE@2x.png beside FILE.png, exactly twice its width and height, joins the
// @2x set: a second pack of the same form and identifiers, which high-DPI screens draw
// from (-o writes it as PACK@2x beside PACK, --into stores it as raw data 2).
//   pngpack --list PACK|EXE              verify; one line per entry: ID WIDTHxHEIGHT OFFSET
//   pngpack --extract PACK|EXE DIR       write DIR/ID.png byte for byte
//
// Identifiers are signed 32-bit: "-1=skin.png" is an image, not an option.
#include "Platform/Digits.h"
#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Units/pngpack/PngpackFormat.h"

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int32_t PackResourceId = 1;
constexpr int32_t LargePackResourceId = 2;

int Usage()
{
    std::fprintf(stderr,
                 "usage: pngpack -o PACK ID=FILE.png...\n"
                 "       pngpack --into EXE ID=FILE.png...\n"
                 "       pngpack --list PACK|EXE\n"
                 "       pngpack --extract PACK|EXE DIR\n");
    return 2;
}

PackImage ReadImage(int32_t id, const std::string& path)
{
    PackImage image;
    image.id = id;
    image.png = ReadWholeFile(path);
    const std::optional<PngInfo> info = ReadPngInfo(image.png);
    if (!info)
        throw Exception(path + ": not a PNG image");
    // The pack stores the PNG stream itself; anything after IEND would only be dead weight.
    if (info->size != image.png.size())
        throw Exception(path + ": data after the end of the PNG image");
    return image;
}

// FILE@2x.png for FILE.png.
std::string LargePath(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return extension ? path.substr(0, dot) + "@2x" + path.substr(dot) : path + "@2x";
}

// The image of ID=FILE.png, and where its @2x picture would be.
std::pair<PackImage, std::string> ReadPair(const std::string& pair)
{
    const size_t equals = pair.find('=');
    if (equals == std::string::npos)
        throw Exception("expected ID=FILE.png: " + pair);
    const std::string idText = pair.substr(0, equals);
    const std::string path = pair.substr(equals + 1);
    const std::optional<int32_t> id = ParseDecimal<int32_t>(idText);
    if (!id)
        throw Exception("malformed identifier \"" + idText + "\" (a signed 32-bit integer is expected)");
    if (path.empty())
        throw Exception("no file given for identifier " + idText);
    return {ReadImage(*id, path), LargePath(path)};
}

std::string Build(const std::vector<PackImage>& images)
{
    size_t bodySize = 0;
    for (const PackImage& image : images)
        bodySize += image.png.size() + PackEntrySize;
    if (bodySize > UINT32_MAX)
        throw Exception(std::string("the images are too large for one pack (offsets are 32-bit)"));
    return BuildPack(images);
}

// The pack of the pairs, and the @2x set's (empty when no picture has one).
std::pair<std::string, std::string> BuildFromPairs(char** first, char** last)
{
    std::vector<PackImage> images;
    std::vector<PackImage> large;
    std::set<int32_t> seen;
    for (char** arg = first; arg != last; ++arg) {
        auto [image, largePath] = ReadPair(*arg);
        if (!seen.insert(image.id).second)
            throw Exception("duplicate identifier " + std::to_string(image.id));
        if (FileExists(largePath)) {
            PackImage twice = ReadImage(image.id, largePath);
            const PngInfo one = *ReadPngInfo(image.png);
            const PngInfo two = *ReadPngInfo(twice.png);
            if (two.width != 2 * one.width || two.height != 2 * one.height)
                throw Exception(largePath + ": " + std::to_string(two.width) + "x" + std::to_string(two.height) +
                                ", not twice " + std::to_string(one.width) + "x" + std::to_string(one.height));
            large.push_back(std::move(twice));
        }
        images.push_back(std::move(image));
    }
    if (images.empty())
        throw Exception(std::string("no images given"));
    return {Build(images), large.empty() ? std::string() : Build(large)};
}

// The pack of an updater executable (raw data 1), or the whole file as a pack.
std::string ReadPack(const std::string& path)
{
    const ResourceArchive archive = ResourceArchive::ReadFrom(path);
    if (const std::string* pack = archive.Find(ResourceKey::Raw(PackResourceId)))
        return *pack;
    std::string content = ReadWholeFile(path);
    if (content.compare(0, 4, "\x7f" "ELF") == 0)
        throw Exception(path + ": the executable holds no skin pack (raw data 1)");
    return content;
}

struct VerifiedPack {
    std::string body;
    std::vector<TEntry> table; // in table order, the entry of offset 0 first
    std::vector<PngInfo> images;
};

VerifiedPack Verify(const std::string& path)
{
    const std::string pack = ReadPack(path);
    VerifiedPack result;
    std::optional<std::string> body = UnpackBody(pack);
    if (!body)
        throw Exception(path + ": damaged pack (" +
                        (pack.size() < PackDigestSize ? "shorter than its digest" : "the digest does not match") + ")");
    result.body = std::move(*body);
    std::optional<std::vector<TEntry>> backwards = ReadTable(result.body);
    if (!backwards)
        throw Exception(path + ": damaged pack (no table entry of offset 0)");
    result.table.assign(backwards->rbegin(), backwards->rend());
    const size_t tableStart = result.body.size() - result.table.size() * PackEntrySize;
    for (const TEntry& entry : result.table) {
        std::optional<PngInfo> info;
        if (entry.offset < tableStart)
            info = ReadPngInfo(std::string_view(result.body).substr(entry.offset, tableStart - entry.offset));
        if (!info)
            throw Exception(path + ": damaged pack (image " + std::to_string(entry.id) + " at offset " +
                            std::to_string(entry.offset) + " is not a PNG stream)");
        result.images.push_back(*info);
    }
    return result;
}

int List(const std::string& path)
{
    const VerifiedPack pack = Verify(path);
    for (size_t i = 0; i < pack.table.size(); ++i)
        std::printf("%d %ux%u %u\n", pack.table[i].id, pack.images[i].width, pack.images[i].height,
                    pack.table[i].offset);
    return 0;
}

int Extract(const std::string& path, const std::string& directory)
{
    const VerifiedPack pack = Verify(path);
    // In table order, so that of two equal identifiers the one the updater finds (nearer
    // the end of the table) is the file left behind.
    for (size_t i = 0; i < pack.table.size(); ++i)
        WriteFileAtomically(directory + "/" + std::to_string(pack.table[i].id) + ".png",
                       pack.body.substr(pack.table[i].offset, pack.images[i].size));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    try {
        if (command == "-o" && argc >= 4) {
            const auto [pack, large] = BuildFromPairs(argv + 3, argv + argc);
            WriteFileAtomically(argv[2], pack);
            if (!large.empty())
                WriteFileAtomically(std::string(argv[2]) + "@2x", large);
            return 0;
        }
        if (command == "--into" && argc >= 4) {
            const auto [pack, large] = BuildFromPairs(argv + 3, argv + argc);
            ResourceArchive archive = ResourceArchive::ReadFrom(argv[2]);
            archive.Put(ResourceKey::Raw(PackResourceId), pack);
            // A pack without @2x pictures replaces the set an earlier one left.
            if (large.empty())
                archive.Remove(ResourceKey::Raw(LargePackResourceId));
            else
                archive.Put(ResourceKey::Raw(LargePackResourceId), large);
            archive.WriteTo(argv[2]);
            return 0;
        }
        if (command == "--list" && argc == 3)
            return List(argv[2]);
        if (command == "--extract" && argc == 4)
            return Extract(argv[2], argv[3]);
    } catch (const Exception& e) {
        std::fprintf(stderr, "pngpack: %s\n", e.what());
        return 1;
    }
    return Usage();
}
