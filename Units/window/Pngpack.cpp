/*
 * Unpacks a resource into one in-memory body and a table of entries, then loads single images
 * straight out of that body. Load finds the bytes and LoadData unpacks and parses them; a failure
 * in either ends the process. GetImage searches the table and reads the body at the entry's
 * offset, so the two must come from the same pack.
 */
#include "Units/window/Pngpack.h"

#include "Platform/Exception.h"
#include "Platform/ExitProcess.h"
#include "Platform/qt/PngImage.h"

TPngPack::TPngPack(const std::optional<ResourceKey>& resource) : stream(std::make_unique<std::string>())
{
    Load(resource);
}

void TPngPack::Fail()
{
    // A damaged skin is not worth a word to the player: the process just ends.
    ExitProcess(1);
}

void TPngPack::Load(const std::optional<ResourceKey>& resource)
{
    if (!resource)
        return;
    stream->clear();
    entries.clear();
    const std::optional<std::string> data = FindResource(*resource);
    if (!data)
        Fail();
    LoadData(*data);
}

void TPngPack::LoadData(std::string_view pack)
{
    stream->clear();
    entries.clear();
    std::optional<std::string> body = UnpackBody(pack);
    if (!body)
        Fail();
    // The table is parsed while body still holds the bytes; only then are both moved into the
    // members.
    std::optional<std::vector<TEntry>> table = ReadTable(*body);
    if (!table)
        Fail();
    *stream = std::move(*body);
    entries = std::move(*table);
}

void TPngPack::GetImage(int32_t id, TPngImage& image) const
{
    for (const TEntry& entry : entries) {
        if (entry.id != id)
            continue;
        const std::string_view body(*stream);
        const std::string_view rest = entry.offset < body.size() ? body.substr(entry.offset) : std::string_view();
        // The length comes from the PNG data itself; without it the loader gets everything up to
        // the body's end.
        const std::optional<PngInfo> png = ReadPngInfo(rest);
        image.LoadFromStream(rest.data(), png ? png->size : rest.size());
        return;
    }
    throw Exception(std::string("No such image!"));
}
