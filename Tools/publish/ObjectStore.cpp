/*
 * Reads files in blocks, either to digest them or to compress them with bzip2, so memory use does
 * not grow with file size. DigestsOfFile feeds each block to MD5 and, on request, SHA-256.
 * CompressFile passes blocks through a Compressor into an AtomicFile and commits only after the
 * stream is finished. Failures are thrown as Exception, with the C file handle closed by its smart
 * pointer.
 */
#include "ObjectStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/Md5.h"
#include "Units/engine/manifest/Sha256.h"

#include <bzlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FilePtr OpenOrThrow(const std::string& path, const char* mode)
{
    FilePtr f(std::fopen(path.c_str(), mode));
    if (!f)
        throw Exception(path + ": " + std::strerror(errno));
    return f;
}

// Owns one bzip2 stream for one output file. Copying is deleted because two copies would share the
// library's internal state and both would end it.
class Compressor {
public:
    Compressor()
    {
        if (BZ2_bzCompressInit(&FStream, 9, 0, 0) != BZ_OK)
            throw Exception("bzip2: cannot initialise");
    }
    ~Compressor() { BZ2_bzCompressEnd(&FStream); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // Feeds input (action BZ_RUN) or finishes (BZ_FINISH), writing all output to out.
    // Returns how many bytes it wrote.
    int64_t Step(const char* input, size_t size, int action, AtomicFile& out)
    {
        FStream.next_in = const_cast<char*>(input);
        // bzip2 counts input in an unsigned int, so a block must fit that type; CompressFile
        // passes at most 1 MiB.
        FStream.avail_in = static_cast<unsigned>(size);
        int64_t written = 0;
        for (;;) {
            char buffer[65536];
            FStream.next_out = buffer;
            FStream.avail_out = sizeof buffer;
            const int rc = BZ2_bzCompress(&FStream, action);
            // Negative codes are errors; the positive ones only report progress or the end of the
            // stream.
            if (rc < 0)
                throw Exception("bzip2: error " + std::to_string(rc));
            const size_t produced = sizeof buffer - FStream.avail_out;
            if (produced > 0 && !out.Write(buffer, produced))
                throw Exception(out.TemporaryPath() + ": " + std::strerror(errno));
            written += static_cast<int64_t>(produced);
            // One call may fill the 64 KiB buffer with more still to come. Feeding is done once
            // the input is used up, but finishing must go on until BZ_STREAM_END or the tail of
            // the last block would be lost.
            if (action == BZ_FINISH ? rc == BZ_STREAM_END : FStream.avail_in == 0)
                return written;
        }
    }

private:
    bz_stream FStream{};
};

} // namespace

FileDigests DigestsOfFile(const std::string& path, bool withSha256)
{
    FilePtr in = OpenOrThrow(path, "rb");
    MD5_CTX c;
    MD5_Init(&c);
    std::optional<Sha256> sha256;
    if (withSha256)
        sha256.emplace().Init();
    std::vector<char> block(65536);
    size_t n;
    uint64_t bytes = 0;
    while ((n = std::fread(block.data(), 1, block.size(), in.get())) > 0) {
        bytes += n;
        MD5_Update(&c, block.data(), n);
        if (sha256)
            sha256->Update(block.data(), n);
    }
    // fread returns 0 both at the end and on failure, so without this test a partly read file
    // would get a plausible digest.
    if (std::ferror(in.get()))
        throw Exception(path + ": read error");
    FileDigests digests;
    MD5_Final(digests.md5.data(), &c);
    digests.bytes = bytes;
    if (sha256)
        digests.sha256 = sha256->Final();
    return digests;
}

int64_t CompressFile(const std::string& source, const std::string& target)
{
    AtomicFile out;
    if (!out.Open(target, ExtractFileName(target) + ".XXXXXX"))
        throw Exception(target + ": " + std::strerror(errno));
    FilePtr in = OpenOrThrow(source, "rb");
    Compressor compressor;
    std::vector<char> block(1 << 20);
    int64_t size = 0;
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), in.get())) > 0)
        size += compressor.Step(block.data(), n, BZ_RUN, out);
    if (std::ferror(in.get()))
        throw Exception(source + ": read error");
    // bzip2 holds back data until a block is full, so this call writes what remains. It also runs
    // for an empty source, which still yields a valid stream.
    size += compressor.Step(nullptr, 0, BZ_FINISH, out);
    if (!out.Commit({.mode = 0644}))
        throw Exception(target + ": " + std::strerror(errno));
    return size;
}
