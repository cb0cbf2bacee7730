#include "Units/engine/CheckFiles.h"

#include "Platform/Dialogs.h"
#include "Platform/Files.h"
#include "Units/engine/Md5.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

bool FileMD5(const String& path, Md5Digest& md)
{
    const int fd = open(FsPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        MessageBox(path, ErrorCodeText(errno), MsgIcon::None);
        return false;
    }
    MD5_CTX c;
    if (MD5_Init(&c) != 1) {
        close(fd);
        return false;
    }
    std::vector<unsigned char> block(65536);
    for (;;) {
        const ssize_t n = read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (MD5_Update(&c, block.data(), static_cast<size_t>(n)) != 1) {
            close(fd);
            return false;
        }
    }
    close(fd);
    return MD5_Final(md.data(), &c) == 1;
}
