// files.xml as the run reads it: parse, manifest time, the self entry skipped, both entry sets.
#include "Platform/Exception.h"
#include "Units/engine/manifest/Manifest.h"
#include "Units/engine/manifest/ManifestSlices.h"
#include "Units/engine/run/DownloaderThread.h"

#include "QuietDialogs.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The entries after the release element and the self entry, as the run takes them.
pugi::xml_node FirstEntry(const pugi::xml_document& document)
{
    pugi::xml_node element = document.document_element().first_child().next_sibling();
    return std::strcmp(element.name(), "self") == 0 ? element.next_sibling() : element;
}

bool SameEntries(const std::vector<File>& a, const std::vector<File>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].path != b[i].path || a[i].hash != b[i].hash || a[i].size != b[i].size || a[i].critical != b[i].critical
            || a[i].once != b[i].once || a[i].sha256 != b[i].sha256)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietDialogs quiet;
    static PresentedBoxes shown;
    const std::string body(reinterpret_cast<const char*>(data), size);
    pugi::xml_document document;
    ParseManifest(body, document, shown);
    pugi::xml_node element = document.document_element().first_child();
    try {
        ParseTimestamp(element.attribute("timestamp").value());
    } catch (const Exception&) {
    }
    element = element.next_sibling();
    if (std::strcmp(element.name(), "self") == 0)
        element = element.next_sibling();
    for (const int32_t entrySet : {CriticalEntries, OtherEntries})
        for (const File& entry : TakeEntries(element, entrySet, shown))
            if (entry.path.empty() || IsEndMarker(entry))
                __builtin_trap(); // an entry the run takes always names a file
    // Read in slices, the list gives exactly the whole parse's entries.
    for (const size_t perSlice : {size_t{1}, size_t{3}}) {
        const ManifestSlices sliced(body, shown, perSlice);
        for (const int32_t entrySet : {CriticalEntries, OtherEntries})
            if (!SameEntries(sliced.TakeEntries(FirstEntry(sliced.Head()), entrySet), TakeEntries(FirstEntry(document), entrySet, shown)))
                __builtin_trap();
    }
    ParseSize(body);
    return 0;
}
