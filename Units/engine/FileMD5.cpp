/*
 * Hashes a file block by block, so the read buffer stays at 64 KiB whatever the file's size.
 */
#include "Units/engine/CheckFiles.h"

#include "Platform/Dialogs.h"
#include "Platform/FileReader.h"
#include "Platform/Files.h"
#include "Units/engine/Md5.h"

#include <cerrno>
#include <vector>

// Only a failed open shows a message; a failed MD5 step just returns false. md is written by the
// last step alone.
bool FileMD5(const String& path, Md5Digest& md)
{
    FileReader file;
    if (!file.Open(FsPath(path))) {
        MessageBox(path, ErrorCodeText(errno), MsgIcon::None);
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
