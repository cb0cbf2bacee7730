#pragma once
// Test support: temporary folders, the publish tool, and the reference endpoint served by
// `php -S` on a free 127.0.0.1 port.
//
//   TempDir dir;                                   // removed with its content
//   WriteTextFile(dir / "game/data/a.txt", "...");  // parents created
//   PublishRelease(dir / "game", dir / "release", {"--other", "optional/*"});
//   ReleaseServer server(dir / "release");         // started; stopped by the destructor
//   server.Url();                                  // "http://127.0.0.1:<port>/"
#include "tests/support/TempFolder.h"

#include <string>
#include <vector>

// A temporary folder named without its final "/", with "/" to build paths inside it.
class TempDir {
public:
    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& relative) const { return FPath + "/" + relative; }

private:
    TempFolder FFolder;
    std::string FPath = FFolder.Path().substr(0, FFolder.Path().size() - 1);
};

// Writes a file, creating its folders. Throws std::runtime_error on failure.
void WriteTextFile(const std::string& path, const std::string& content);
std::string ReadTextFile(const std::string& path);

// A built program of this build tree, e.g. BuiltProgram("Tools/publish/publish").
std::string BuiltProgram(const std::string& relative);

struct ProcessResult {
    int exitCode = -1; // the exit code, or 128 + signal
    std::string output; // standard output
    std::string errors; // standard error
};
// Runs argv[0] (a path) with the arguments in workingDir, waiting for it to end.
ProcessResult RunProgram(const std::vector<std::string>& argv, const std::string& workingDir = ".");

// Runs the publish tool; throws std::runtime_error with its output when it fails.
void PublishRelease(const std::string& gameDir, const std::string& releaseDir, const std::vector<std::string>& options = {});

class ReleaseServer {
public:
    // Serves releaseDir through Server/router.php; returns once the server accepts connections.
    explicit ReleaseServer(const std::string& releaseDir);
    // The same through another router script, with extra "NAME=value" environment entries.
    ReleaseServer(const std::string& releaseDir, const std::string& router, const std::vector<std::string>& environment);
    ~ReleaseServer();
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;
    int Port() const { return FPort; }
    std::string Url() const;

private:
    int FPort = 0;
    int FPid = -1;
};

// A port on 127.0.0.1 that nothing listens on at the moment.
int FreePort();

// gameExecutable for a run in this test program whose data.dat should lie in folder:
// the path from the running executable's folder to folder/name, with "\" separators.
std::string GamePathFromExecutable(const std::string& folder, const std::string& name);

// Changes the working directory for the lifetime of the object.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::string FPrevious;
};
