// An executable's resource archive, read from a file that holds the input.
#include "Platform/Exception.h"
#include "Platform/ResourceArchive.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// One in-memory file, rewritten for every input.
class InputFile {
public:
    InputFile() : FFd(memfd_create("resource-archive", 0))
    {
        if (FFd < 0)
            std::abort();
    }
    ~InputFile() { close(FFd); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::string Hold(const uint8_t* data, size_t size)
    {
        if (ftruncate(FFd, 0) != 0 || pwrite(FFd, data, size, 0) != static_cast<ssize_t>(size))
            std::abort();
        return "/proc/self/fd/" + std::to_string(FFd);
    }

private:
    int FFd;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static InputFile file;
    const std::string path = file.Hold(data, size);
    try {
        const ResourceArchive archive = ResourceArchive::ReadFrom(path);
        for (const ResourceEntry& entry : archive.Entries()) {
            const std::string* found = archive.Find(entry.key);
            if (!found || found->size() > size)
                __builtin_trap(); // every listed entry is found, and lies inside the file
        }
    } catch (const Exception&) {
    }
    return 0;
}
