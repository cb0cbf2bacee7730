/*
 * Starts a child process with its own environment, working folder and output file, and follows it
 * until it ends. The exit code is stored once the child has been reaped, and from then on waiting
 * and stopping rely on the stored value. The polling helper at the end paces the wait and can be
 * used with any other condition.
 */
#include "tests/support/BackgroundProgram.h"

#include "tests/support/ReleaseServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

int ExitCodeOf(int status)
{
    // A program ended by a signal gets 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const std::string& workingDir,
                                     const std::vector<std::string>& environment)
{
    // The process id and the counter keep the output files apart, between test processes and
    // between programs of one test.
    static int count = 0;
    FOutputPath = (std::filesystem::temp_directory_path()
                   / ("background-" + std::to_string(getpid()) + "-" + std::to_string(++count) + ".log")).string();
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string pair = *entry;
        const std::string name = pair.substr(0, pair.find('='));
        bool replaced = false;
        // Only the part before "=" is compared, so an added "A=2" drops an inherited "A=1" and
        // leaves "AB=1" alone.
        for (const std::string& added : environment)
            replaced = replaced || added.substr(0, added.find('=')) == name;
        if (!replaced)
            entries.push_back(pair);
    }
    entries.insert(entries.end(), environment.begin(), environment.end());
    // The pointers lead into the strings of entries, so entries must be complete by now: growing
    // it later could move them.
    std::vector<char*> env;
    for (std::string& entry : entries)
        env.push_back(entry.data());
    env.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, FOutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Error output shares the open file of standard output, and with it the write position, so
    // neither overwrites the other. Descriptor 1 must be opened first.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Takes effect in the child before the program is loaded, so a relative argv[0] with a slash
    // is looked up from workingDir.
    posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    const int rc = argv[0].find('/') == std::string::npos
        ? posix_spawnp(&FPid, argv[0].c_str(), &actions, nullptr, args.data(), env.data())
        : posix_spawn(&FPid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

BackgroundProgram::~BackgroundProgram()
{
    // The program has to end first, as it may still be writing to the file.
    Stop();
    std::filesystem::remove(FOutputPath);
}

std::optional<int> BackgroundProgram::WaitForExit(int milliseconds)
{
    WaitUntil(milliseconds, [this] {
        int status = 0;
        // A child can be reaped only once, so waitpid is skipped when the code is known. With
        // WNOHANG it returns 0 while the child runs, and the polling goes on.
        if (!FExitCode && waitpid(FPid, &status, WNOHANG) == FPid)
            FExitCode = ExitCodeOf(status);
        return FExitCode.has_value();
    });
    return FExitCode;
}

std::string BackgroundProgram::Output() const
{
    return std::filesystem::exists(FOutputPath) ? ReadTextFile(FOutputPath) : std::string();
}

void BackgroundProgram::Stop()
{
    // The check on FPid matters: kill with -1 would signal every process it may reach.
    if (FExitCode || FPid <= 0)
        return;
    kill(FPid, SIGTERM);
    if (!WaitForExit(5000)) {
        // SIGKILL cannot be caught or ignored, so the wait without a time limit comes to an end.
        kill(FPid, SIGKILL);
        int status = 0;
        waitpid(FPid, &status, 0);
        FExitCode = ExitCodeOf(status);
    }
}

bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    for (std::string rest = path ? path : ""; !rest.empty();) {
        const size_t colon = rest.find(':');
        const std::string folder = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        // Empty parts of PATH are skipped: "/a::/b" tries /a and /b only.
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

bool WaitUntil(int milliseconds, const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        // The condition is asked once more after the deadline, so a change during the last sleep
        // still counts. Even with 0 milliseconds it is asked at least once.
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
