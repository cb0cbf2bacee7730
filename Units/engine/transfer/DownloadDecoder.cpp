#include "Units/engine/transfer/DownloadDecoder.h"

#include "Platform/Assert.h"

#include <algorithm>
#include <cerrno>

namespace {

constexpr size_t OutputBlock = 65536;

} // namespace

DownloadDecoder::~DownloadDecoder()
{
    Abort();
}

bool DownloadDecoder::Begin(const std::string& outputPath)
{
    if (!FOutput.Open(*FFolders, outputPath)) {
        FFailedPath = outputPath;
        FFailedError = errno;
        return false;
    }
    ENGINE_ASSERT(MD5_Init(&FDigest) == 1);
    if (FWithSha256)
        FSha256.Init();
    FTakenUp = false;
    FStream.bzalloc = nullptr;
    FStream.bzfree = nullptr;
    FStream.opaque = nullptr;
    ENGINE_ASSERT(BZ2_bzDecompressInit(&FStream, 0, 0) == BZ_OK);
    FActive = true;
    return true;
}

bool DownloadDecoder::Start(FolderHandles& folders, const std::string& outputPath)
{
    Abort();
    FFolders = &folders;
    FStatus = BZ_OK;
    return Begin(outputPath);
}

void DownloadDecoder::End()
{
    // The flag makes repeated calls harmless, as Abort runs from Start, from errors and from the
    // destructor.
    if (FActive) {
        BZ2_bzDecompressEnd(&FStream);
        FActive = false;
    }
}

void DownloadDecoder::Abort()
{
    FOutput.Discard();
    FKept.Discard();
    End();
}

bool DownloadDecoder::KeepStream(const File& entry, const std::string& validator)
{
    ENGINE_ASSERT(FActive && StreamBytesIn() == 0);
    if (FKept.Open(*FFolders, entry, validator))
        return true;
    FKept.Discard();
    return false;
}

bool DownloadDecoder::TakeUp(FolderHandles& folders, const std::string& outputPath, const File& entry)
{
    Abort();
    KeptStreamReader kept;
    if (!kept.Open(folders, entry)) {
        folders.RemoveRegularFile(KeptStreamPath(entry));
        return false;
    }
    // The kept bytes are read from the open file while they are written anew under its name.
    folders.RemoveRegularFile(KeptStreamPath(entry));
    if (!Start(folders, outputPath) || !KeepStream(entry, kept.Validator())) {
        Abort();
        return false;
    }
    const auto noNextEntry = [](const Md5Digest&) { return std::optional<std::string>(); };
    // Kept bytes that end the stream are no part of a cut one: nothing of them is installed.
    const auto notInstalled = [](const Md5Digest&, const Sha256Digest*) { return false; };
    char buffer[OutputBlock];
    for (;;) {
        const long n = kept.Read(buffer, sizeof buffer);
        if (n < 0) {
            Abort();
            return false;
        }
        if (n == 0)
            break;
        if (Decode(buffer, static_cast<size_t>(n), noNextEntry, notInstalled) != Outcome::Consumed || !FActive) {
            Abort();
            return false;
        }
    }
    if (StreamBytesIn() == 0) {
        Abort();
        return false;
    }
    FTakenUp = true;
    return true;
}

void DownloadDecoder::Suspend()
{
    FOutput.Discard();
    if (FActive && StreamBytesIn() > 0)
        FKept.Keep();
    else
        FKept.Discard();
    End();
}

DownloadDecoder::Outcome DownloadDecoder::OutputFailed()
{
    FFailedPath = FOutput.Target();
    // Path and errno are taken before Abort, whose clean-up could change both.
    FFailedError = errno;
    Abort();
    return Outcome::OutputError;
}

int64_t DownloadDecoder::StreamBytesIn() const
{
    return static_cast<int64_t>((static_cast<uint64_t>(FStream.total_in_hi32) << 32) | FStream.total_in_lo32);
}

uint64_t DownloadDecoder::StreamBytesOut() const
{
    return (static_cast<uint64_t>(FStream.total_out_hi32) << 32) | FStream.total_out_lo32;
}

DownloadDecoder::Outcome DownloadDecoder::Decode(const char* data, size_t n, const EntryEnd& atEnd, const EntryCheck& check)
{
    char buffer[OutputBlock];
    FStream.next_in = const_cast<char*>(data);
    FStream.avail_in = static_cast<unsigned int>(n);
    while (FStream.avail_in > 0) {
        if (!FActive) {
            // What libbz2 answers for a stream that has been ended.
            FStatus = BZ_PARAM_ERROR;
            Abort();
            return Outcome::DecodeError;
        }
        FStream.next_out = buffer;
        // At most one byte beyond the limit is ever decoded: that byte ends the entry before
        // it is written, so a bomb leaves no more than its limit on the disk, and costs no
        // more time than that.
        const uint64_t room = FOutputLimit - std::min(StreamBytesOut(), FOutputLimit);
        const unsigned int capacity = room < sizeof buffer ? static_cast<unsigned int>(room + 1) : sizeof buffer;
        FStream.avail_out = capacity;
        const char* const input = FStream.next_in;
        const int rc = BZ2_bzDecompress(&FStream);
        FStatus = rc;
        const size_t k = capacity - FStream.avail_out;
        // Keeping the bytes is a help for a later run, no condition of this one.
        if (FKept.IsOpen() && !FKept.Write(input, static_cast<size_t>(FStream.next_in - input)))
            FKept.Discard();
        if ((rc == BZ_OK || rc == BZ_STREAM_END) && StreamBytesOut() > FOutputLimit) {
            Abort();
            return Outcome::TooLarge;
        }
        if (rc == BZ_OK) {
            ENGINE_ASSERT(MD5_Update(&FDigest, buffer, k) == 1);
            if (FWithSha256)
                FSha256.Update(buffer, k);
            if (!FOutput.Write(buffer, k))
                return OutputFailed();
        } else if (rc == BZ_STREAM_END) {
            Md5Digest md{};
            ENGINE_ASSERT(MD5_Update(&FDigest, buffer, k) == 1);
            ENGINE_ASSERT(MD5_Final(md.data(), &FDigest) == 1);
            std::optional<Sha256Digest> sha256;
            if (FWithSha256) {
                FSha256.Update(buffer, k);
                sha256 = FSha256.Final();
            }
            if (!FOutput.Write(buffer, k))
                return OutputFailed();
            FKept.Discard();
            if (check && !check(md, sha256 ? &*sha256 : nullptr))
                FOutput.Discard();
            else if (!FOutput.Commit())
                return OutputFailed();
            End();
            const auto next = atEnd(md);
            // The rest of the input, if any, is the next entry's stream.
            if (next && !Begin(*next)) {
                Abort();
                return Outcome::OutputError;
            }
        } else {
            Abort();
            return Outcome::DecodeError;
        }
    }
    return Outcome::Consumed;
}
