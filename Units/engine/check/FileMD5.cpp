/*
 * Three entry points lead to one MD5 routine; they differ in how the path is converted and opened,
 * and in whether a missing file is told.
 */
#include "Units/engine/check/CheckFiles.h"

#include "Platform/Assert.h"
#include "Platform/Files.h"
#include "Units/engine/check/FileBlocks.h"
#include "Units/engine/manifest/Md5.h"

namespace {

// `shown` is the path as the message names it.
bool DigestOf(const std::string& path, const String& shown, Md5Digest& md, BoxTeller& boxes,
              MissingFile missing = MissingFile::Shown, FolderHandles* folders = nullptr)
{
    MD5_CTX c;
    ENGINE_ASSERT(MD5_Init(&c) == 1);
    if (!ReadFileBlocks(path, shown, [&c](const unsigned char* data, size_t n) { ENGINE_ASSERT(MD5_Update(&c, data, n) == 1); },
                        boxes, missing, folders))
        return false;
    // The digest is written only here, so md keeps the caller's value when the file cannot be
    // opened.
    return MD5_Final(md.data(), &c) == 1;
}

} // namespace

bool FileMD5IfPresent(FolderHandles& folders, const std::string& path, const String& shown, Md5Digest& md, BoxTeller& boxes)
{
    return DigestOf(path, shown, md, boxes, MissingFile::Quiet, &folders);
}

bool FileMD5(const String& path, Md5Digest& md, BoxTeller& boxes)
{
    return DigestOf(FsPath(path), path, md, boxes);
}

bool FileMD5AtPath(const std::string& path, Md5Digest& md, BoxTeller& boxes)
{
    // The conversion serves the message alone; the file is opened by the path as given.
    return DigestOf(path, Utf8ToUtf16(path), md, boxes);
}
