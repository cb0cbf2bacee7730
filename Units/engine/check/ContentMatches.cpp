/*
 * Reads the file once for a single digest: SHA-256 when the entry lists one, which then decides
 * alone, and MD5 otherwise.
 */
#include "Units/engine/check/ContentMatches.h"

#include "Platform/Files.h"
#include "Units/engine/check/CheckFiles.h"
#include "Units/engine/check/FileBlocks.h"
#include "Units/engine/manifest/Sha256.h"

bool ContentMatches(const File& e, FolderHandles& folders, BoxTeller& boxes, Sha256Digest* found)
{
    const std::string path = FsPath(e.path);
    if (!e.sha256) {
        Md5Digest md{};
        return FileMD5IfPresent(folders, path, e.path, md, boxes) && md == e.hash;
    }
    Sha256 digest;
    digest.Init();
    if (!ReadFileBlocks(path, e.path, [&digest](const unsigned char* data, size_t n) { digest.Update(reinterpret_cast<const char*>(data), n); },
                        boxes, MissingFile::Quiet, &folders))
        return false;
    const Sha256Digest result = digest.Final();
    // Stored before the comparison, so the caller also gets the digest of a file that does not
    // match.
    if (found)
        *found = result;
    return result == *e.sha256;
}
