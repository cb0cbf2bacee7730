#pragma once
// Test support: temporary folders, the publish tool, and the reference endpoint served on a
// free 127.0.0.1 port by `php -S` (answering several requests at once) or by nginx + PHP-FPM
// (scripts/serve-nginx.sh).
//
//   TempFolder dir;                                // removed with its content
//   WriteTextFile(dir / "game/data/a.txt", "...");  // parents created
//   PublishRelease(dir / "game", dir / "release", {"--other", "optional/*"});
//   ReleaseServer server(dir / "release");         // started; stopped by the destructor
//   server.Url();                                  // "http://127.0.0.1:<port>/"
//
// Tests that hold for every deployment run over both servers:
//   class T : public ::testing::TestWithParam<ServerKind> {};
//   ReleaseServer server(dir / "release", GetParam());
//   INSTANTIATE_TEST_SUITE_P(Servers, T, ::testing::ValuesIn(AllServerKinds),
//                            [](const auto& info) { return ServerKindName(info.param); });
#include "tests/support/TempFolder.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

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

// The servers a release is tested on: the reference router under `php -S`, and the
// deployment of Server/deploy/ (nginx sending the files, PHP-FPM running download.php);
// the endpoint's tests run on those two. An updater also installs from static files alone
// (nginx without PHP, as a CDN or object storage serves them): its end-to-end tests run on
// all three.
enum class ServerKind { PhpBuiltIn, NginxFpm, NginxStatic };
inline constexpr ServerKind AllServerKinds[] = {ServerKind::PhpBuiltIn, ServerKind::NginxFpm};
inline constexpr ServerKind EndToEndServerKinds[] = {ServerKind::PhpBuiltIn, ServerKind::NginxFpm, ServerKind::NginxStatic};
// "PhpBuiltIn", "NginxFpm" or "NginxStatic"; PrintTo names the kind in gtest's messages.
std::string ServerKindName(ServerKind kind);
void PrintTo(ServerKind kind, std::ostream* out);

// Unsets every variable that names a proxy for libcurl (http_proxy, ALL_PROXY, no_proxy...),
// for the test and the programs it starts: a developer's proxy would carry the requests to
// the test's server on 127.0.0.1 away. A ReleaseServer does this when it starts; a test about
// proxies sets its own afterwards.
void ClearProxyEnvironment();

class ReleaseServer {
public:
    // Serves releaseDir through Server/router.php; returns once the server accepts connections.
    explicit ReleaseServer(const std::string& releaseDir);
    // Serves releaseDir with the given server; returns once it accepts connections.
    ReleaseServer(const std::string& releaseDir, ServerKind kind);
    // Serves releaseDir with php -S through another router script, with extra "NAME=value"
    // environment entries (PHP_CLI_SERVER_WORKERS=1 makes it answer one request at a time).
    ReleaseServer(const std::string& releaseDir, const std::string& router, const std::vector<std::string>& environment);
    ~ReleaseServer();
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;
    int Port() const { return FPort; }
    // The process started: php -S, or scripts/serve-nginx.sh (nginx and PHP-FPM are its
    // descendants).
    int Pid() const { return FPid; }
    std::string Url() const;

private:
    void StartPhp(const std::string& releaseDir, const std::string& router, std::vector<std::string> environment);
    void StartNginx(const std::string& releaseDir, bool staticOnly);

    int FPort = 0;
    int FPid = -1; // php -S, or scripts/serve-nginx.sh, which stops nginx and PHP-FPM on SIGTERM
    bool FGroup = false; // FPid leads a process group of its own (php -S and its workers)
    std::unique_ptr<TempFolder> FCache; // php -S: the endpoint's cache folder
};

// A port on 127.0.0.1 that nothing listens on at the moment.
int FreePort();

// A port on 127.0.0.1 that refuses connections for the object's lifetime: it is bound and
// never listened on, so no other program can start serving on it meanwhile.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    // "http://127.0.0.1:<port>/"
    std::string Url() const;

private:
    int FSocket = -1;
    int FPort = 0;
};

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
