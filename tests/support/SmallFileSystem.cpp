/*
 * Runs a shell script on a tmpfs mounted just for it inside unshare, and probes with a trivial
 * script whether that works here.
 */
#include "tests/support/SmallFileSystem.h"

#include "tests/support/BackgroundProgram.h"

#include <filesystem>

bool SmallFileSystemsWork()
{
    if (!OnPath("unshare"))
        return false;
    TempFolder dir;
    return RunOnSmallFileSystem(dir / "fs", 1 << 20, "true", {}).exitCode == 0;
}

ProcessResult RunOnSmallFileSystem(const std::string& mountPoint, uint64_t sizeBytes, const std::string& script,
                                   const std::vector<std::string>& args)
{
    std::filesystem::create_directories(mountPoint);
    const std::string mount = "mount -t tmpfs -o size=" + std::to_string(sizeBytes) + " tmpfs \"$1\" || exit 97\n";
    // The outer sh takes the first "sh" as its $0 and hands on the rest as "$@", so the inner sh
    // runs mount + script with mountPoint as $1 and args from $2.
    std::vector<std::string> argv{"/bin/sh", "-c", "exec unshare -rm /bin/sh -c \"$@\"", "sh", mount + script, "sh", mountPoint};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
}
