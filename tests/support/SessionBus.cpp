/*
 * Runs a dbus-daemon for one test, or cuts the test program off from any session bus. The
 * constructor writes a configuration into a temporary folder, starts the daemon on it and reads
 * the bus address from a pipe, so clients can connect as soon as the object exists. The destructor
 * ends the daemon and reaps it.
 */
#include "tests/support/SessionBus.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A session bus with no service folders: nothing is activated. EXTERNAL alone, as the
// session bus uses; every message allowed, as on a session bus.
std::string Configuration(const std::string& folder)
{
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir=" + folder + "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

} // namespace

void UseNoSessionBus()
{
    // The address points nowhere on purpose: with the variables merely unset, client libraries
    // could still find the desktop's bus by other means. Call this before anything connects.
    constexpr const char* NoBus = "unix:path=/nonexistent/updater-test-bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", NoBus, 1);
    setenv("AT_SPI_BUS_ADDRESS", NoBus, 1);
}

SessionBus::SessionBus()
{
    const std::string configuration = FFolder / "session.conf";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the daemon reads it.
    std::ofstream(configuration) << Configuration(FFolder / "socket");
    std::filesystem::create_directory(FFolder / "socket");
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char program[] = "dbus-daemon";
    std::string configFile = "--config-file=" + configuration;
    // Keeps the daemon in the process that was spawned; if it forked into the background, FPid
    // would name a process that has already ended.
    char nofork[] = "--nofork";
    char print[] = "--print-address=1";
    char* argv[] = {program, configFile.data(), nofork, print, nullptr};
    const int error = posix_spawnp(&FPid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a daemon that dies without printing gives an end of file
    // instead of a read that waits forever.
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
