#include "Units/engine/check/FileBlocks.h"

#include "Platform/FileReader.h"
#include "Platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

constexpr size_t LargestBlock = 1 << 20;
constexpr size_t SmallestBlock = 4096;

} // namespace

bool ReadFileBlocks(const std::string& path, const String& shown, const std::function<void(const unsigned char*, size_t)>& take,
                    BoxTeller& boxes, MissingFile missing, FolderHandles* folders)
{
    FileReader file;
    if (!(folders ? file.Open(*folders, path) : file.Open(path))) {
        const bool absent = errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == NotARegularFile;
        if (!absent || missing == MissingFile::Shown)
            boxes.Tell({shown, ErrorCodeCaption(errno), MsgIcon::None});
        return false;
    }
    // One byte more than the file has, so that a small file is read whole at once; the
    // buffer is not cleared first, as every byte of it is read before it is used.
    const long long size = file.Size();
    const size_t block = size < 0 ? LargestBlock : std::clamp(static_cast<size_t>(size) + 1, SmallestBlock, LargestBlock);
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(block);
    long long read = 0;
    for (;;) {
        const long n = file.Read(buffer.get(), block);
        if (n <= 0)
            break;
        take(buffer.get(), static_cast<size_t>(n));
        // A short read that reaches the size the file had when opened is its end: the
        // read that would say so is saved, one system call of a few per small file.
        read += n;
        if (size >= 0 && read >= size && static_cast<size_t>(n) < block)
            break;
    }
    return true;
}
