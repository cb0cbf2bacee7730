#include "Units/engine/check/CheckFiles.h"

#include "Platform/Dialogs.h"
#include "Platform/FileReader.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/Md5.h"

#include <cerrno>
#include <vector>

namespace {

// `shown` is the path as the message names it.
bool DigestOf(const std::string& path, const String& shown, Md5Digest& md)
{
    FileReader file;
    if (!file.Open(path)) {
        MessageBox(shown, ErrorCodeText(errno), MsgIcon::None);
        return false;
    }
    MD5_CTX c;
    if (MD5_Init(&c) != 1)
        return false;
    std::vector<unsigned char> block(65536);
    for (;;) {
        const long n = file.Read(block.data(), block.size());
        if (n <= 0)
            break;
        if (MD5_Update(&c, block.data(), static_cast<size_t>(n)) != 1)
            return false;
    }
    return MD5_Final(md.data(), &c) == 1;
}

} // namespace

bool FileMD5(const String& path, Md5Digest& md)
{
    return DigestOf(FsPath(path), path, md);
}

bool FileMD5AtPath(const std::string& path, Md5Digest& md)
{
    return DigestOf(path, Utf8ToUtf16(path), md);
}
