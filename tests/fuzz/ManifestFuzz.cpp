// files.xml as the run reads it: parse, manifest time, the self entry skipped, both entry sets.
#include "Platform/Exception.h"
#include "Units/engine/manifest/Manifest.h"
#include "Units/engine/run/DownloaderThread.h"

#include "QuietDialogs.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietDialogs quiet;
    const std::string body(reinterpret_cast<const char*>(data), size);
    pugi::xml_document document;
    ParseManifest(body, document);
    pugi::xml_node element = document.document_element().first_child();
    try {
        ParseTimestamp(element.attribute("timestamp").value());
    } catch (const Exception&) {
    }
    element = element.next_sibling();
    if (std::strcmp(element.name(), "self") == 0)
        element = element.next_sibling();
    for (const int32_t entrySet : {CriticalEntries, OtherEntries})
        for (const File& entry : TakeEntries(element, entrySet))
            if (entry.path.empty() || IsEndMarker(entry))
                __builtin_trap(); // an entry the run takes always names a file
    ParseSize(body);
    return 0;
}
