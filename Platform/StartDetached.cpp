/*
 * Builds a null-terminated argument array over the caller's strings and spawns it with one set of
 * actions and attributes, destroyed again whether or not the start succeeds.
 */
#include "Platform/StartDetached.h"

#include "Platform/StartEnvironment.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

bool StartDetached(const std::vector<std::string>& argv, int* error)
{
    if (argv.empty()) {
        if (error)
            *error = ENOENT;
        return false;
    }
    // The pointers lead into argv, which outlives the call; posix_spawn does not write to the
    // strings, hence the cast.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const bool searchPath = argv[0].find('/') == std::string::npos;
    // posix_spawn returns the error number itself and does not report through errno.
    const int result = (searchPath ? posix_spawnp : posix_spawn)(&pid, args[0], &actions, &attributes, args.data(),
                                                                  StartEnvironment());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0 && error)
        *error = result;
    return result == 0;
}
