#pragma once
// A program that runs beside a test: started by the constructor (found on PATH when the name
// has no "/"), its output kept in a file, and stopped (SIGTERM, then waited for) by the
// destructor unless it has ended.
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class BackgroundProgram {
public:
    // Throws std::runtime_error when it cannot be started. The environment is the test's
    // with the "NAME=value" entries of environment added or replaced.
    explicit BackgroundProgram(const std::vector<std::string>& argv, const std::string& workingDir = ".",
                               const std::vector<std::string>& environment = {});
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    pid_t Pid() const { return FPid; }
    // The exit code (or 128 + signal) once it has ended within milliseconds; nullopt while
    // it still runs.
    std::optional<int> WaitForExit(int milliseconds);
    // Standard output and error so far.
    std::string Output() const;
    // Asks it to end (SIGTERM) and waits for it.
    void Stop();

private:
    pid_t FPid = -1;
    std::optional<int> FExitCode;
    std::string FOutputPath;
};

// True when program is an executable file in one of PATH's folders.
bool OnPath(const std::string& program);

// Polls condition every 20 ms for at most milliseconds; its last answer.
bool WaitUntil(int milliseconds, const std::function<bool()>& condition);
