#include "Platform/OwnFolder.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

void EnterOwnFolder()
{
    // /proc/self/exe names the file itself, every link resolved.
    const std::string folder = ExtractFilePath(ExeName());
    if (chdir(folder.c_str()) != 0)
        throw Exception(folder + ": " + std::strerror(errno));
}
