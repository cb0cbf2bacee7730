/*
 * Runs a dbus-daemon as a child process and takes its address from the first line it prints into a
 * pipe. The constructor blocks until that line or end of file arrives; the destructor ends the
 * child and reaps it.
 */
#include "tests/support/SessionBus.h"

#include <csignal>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

SessionBus::SessionBus()
{
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char program[] = "dbus-daemon";
    char session[] = "--session";
    char nofork[] = "--nofork";
    char print[] = "--print-address=1";
    char* argv[] = {program, session, nofork, print, nullptr};
    const int error = posix_spawnp(&FPid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or the read loop below would never see end of file
    // when the daemon ends without printing a line.
    close(out[1]);
    if (error != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start dbus-daemon");
    }
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        FAddress += c;
    close(out[0]);
    if (FAddress.empty())
        throw std::runtime_error("dbus-daemon gave no address");
}

SessionBus::~SessionBus()
{
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
}
