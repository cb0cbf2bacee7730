#pragma once
// The skin image pack: PNG images stored in one raw-data resource of the executable,
// verified by SHA-1 when loaded and handed out by identifier.
#include "Platform/ResourceArchive.h"
#include "Units/pngpack/PngpackFormat.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TPngImage;

class TPngPack {
public:
    explicit TPngPack(const std::optional<ResourceKey>& resource = std::nullopt);

    // Replaces the content with the given raw-data resource of the running executable;
    // nothing without one. A missing or damaged pack ends the process with exit code 1.
    void Load(const std::optional<ResourceKey>& resource);
    // Load's work on the resource's bytes.
    void LoadData(std::string_view pack);
    // Throws Exception "No such image!" for an identifier the table lacks.
    void GetImage(int32_t id, TPngImage& image) const;

    const std::vector<TEntry>& Entries() const { return entries; }

private:
    [[noreturn]] static void Fail();

    std::unique_ptr<std::string> stream;
    std::vector<TEntry> entries;
};
