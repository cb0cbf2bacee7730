#include "Units/engine/check/ContentMatches.h"

#include "Platform/Assert.h"
#include "Platform/Files.h"
#include "Units/engine/check/FileBlocks.h"
#include "Units/engine/manifest/Md5.h"
#include "Units/engine/manifest/Sha256.h"

bool ContentMatches(const File& e)
{
    const std::string path = FsPath(e.path);
    if (!e.sha256) {
        MD5_CTX c;
        ENGINE_ASSERT(MD5_Init(&c) == 1);
        Md5Digest md{};
        return ReadFileBlocks(path, e.path, [&c](const unsigned char* data, size_t n) { ENGINE_ASSERT(MD5_Update(&c, data, n) == 1); },
                              MissingFile::Quiet)
               && MD5_Final(md.data(), &c) == 1 && md == e.hash;
    }
    Sha256 digest;
    digest.Init();
    if (!ReadFileBlocks(path, e.path, [&digest](const unsigned char* data, size_t n) { digest.Update(reinterpret_cast<const char*>(data), n); },
                        MissingFile::Quiet))
        return false;
    return digest.Final() == *e.sha256;
}
