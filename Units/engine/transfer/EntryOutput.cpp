#include "Units/engine/transfer/EntryOutput.h"

#include "Platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

void EntryOutput::RemoveLeftover(FolderHandles& folders, const std::string& target)
{
    folders.RemoveRegularFile(target + TemporarySuffix);
}

bool EntryOutput::Open(FolderHandles& folders, const std::string& target)
{
    FHeadLength = 0;
    FWritten = 0;
    return FFile.Open(folders, target, ExtractFileName(target) + TemporarySuffix);
}

bool EntryOutput::Write(const char* data, size_t n)
{
    if (FHeadLength < sizeof FHead) {
        const size_t take = std::min(n, sizeof FHead - FHeadLength);
        std::memcpy(FHead + FHeadLength, data, take);
        FHeadLength += take;
    }
    if (!FFile.Write(data, n))
        return false;
    FWritten += static_cast<long long>(n);
    return true;
}

bool EntryOutput::CopyFrom(const FileReader& source, long long offset, size_t n, size_t& copied)
{
    const long long start = FWritten;
    const long long done = FFile.CopyFrom(source, offset, n);
    copied = done > 0 ? static_cast<size_t>(done) : 0;
    FWritten += static_cast<long long>(copied);
    // The file's first bytes tell whether it is a program: read back when they were copied.
    if (FHeadLength < sizeof FHead && copied > 0 && start == static_cast<long long>(FHeadLength)) {
        const long got = FFile.ReadAt(start, FHead + FHeadLength, std::min(copied, sizeof FHead - FHeadLength));
        if (got > 0)
            FHeadLength += static_cast<size_t>(got);
    }
    if (done >= 0 && copied < n)
        errno = EIO; // the source ended first
    return copied == n;
}

mode_t EntryOutput::ModeForNewFile() const
{
    const bool program = (FHeadLength >= 4 && std::memcmp(FHead, "\x7f" "ELF", 4) == 0) ||
                         (FHeadLength >= 2 && std::memcmp(FHead, "#!", 2) == 0);
    return program ? 0755 : 0644;
}

bool EntryOutput::Commit()
{
    // A file that is replaced keeps its mode, readable and writable by its owner: a file the
    // player made unreadable would otherwise fail its check and be fetched at every run. A
    // new one is a program or data by its bytes.
    return FFile.Commit({.mode = ModeForNewFile(), .keepReplacedMode = true, .addToKeptMode = 0600});
}

void EntryOutput::Discard()
{
    FFile.Discard();
}
