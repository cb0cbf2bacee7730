#include "ObjectStore.h"

#include "Platform/Exception.h"
#include "Units/engine/Md5.h"

#include <bzlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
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
    void Step(const char* input, size_t size, int action, FILE* out, const std::string& path)
    {
        FStream.next_in = const_cast<char*>(input);
        FStream.avail_in = static_cast<unsigned>(size);
        for (;;) {
            char buffer[65536];
            FStream.next_out = buffer;
            FStream.avail_out = sizeof buffer;
            const int rc = BZ2_bzCompress(&FStream, action);
            if (rc < 0)
                throw Exception("bzip2: error " + std::to_string(rc));
            const size_t produced = sizeof buffer - FStream.avail_out;
            if (produced > 0 && std::fwrite(buffer, 1, produced, out) != produced)
                throw Exception(path + ": " + std::strerror(errno));
            if (action == BZ_FINISH ? rc == BZ_STREAM_END : FStream.avail_in == 0)
                return;
        }
    }

private:
    bz_stream FStream{};
};

} // namespace

Md5Digest DigestOfFile(const std::string& path)
{
    FilePtr in = OpenOrThrow(path, "rb");
    MD5_CTX c;
    MD5_Init(&c);
    std::vector<char> block(65536);
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), in.get())) > 0)
        MD5_Update(&c, block.data(), n);
    if (std::ferror(in.get()))
        throw Exception(path + ": read error");
    Md5Digest md{};
    MD5_Final(md.data(), &c);
    return md;
}

int64_t CompressFile(const std::string& source, const std::string& target)
{
    std::string temp = target + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        throw Exception(target + ": " + std::strerror(errno));
    try {
        FilePtr out(fdopen(fd, "wb"));
        if (!out) {
            close(fd);
            throw Exception(temp + ": " + std::strerror(errno));
        }
        FilePtr in = OpenOrThrow(source, "rb");
        Compressor compressor;
        std::vector<char> block(1 << 20);
        size_t n;
        while ((n = std::fread(block.data(), 1, block.size(), in.get())) > 0)
            compressor.Step(block.data(), n, BZ_RUN, out.get(), temp);
        if (std::ferror(in.get()))
            throw Exception(source + ": read error");
        compressor.Step(nullptr, 0, BZ_FINISH, out.get(), temp);
        if (std::fflush(out.get()) != 0 || fchmod(fileno(out.get()), 0644) != 0)
            throw Exception(temp + ": " + std::strerror(errno));
        const long size = std::ftell(out.get());
        FILE* raw = out.release();
        if (std::fclose(raw) != 0)
            throw Exception(temp + ": " + std::strerror(errno));
        if (std::rename(temp.c_str(), target.c_str()) != 0)
            throw Exception(target + ": " + std::strerror(errno));
        return size;
    } catch (...) {
        unlink(temp.c_str());
        throw;
    }
}
