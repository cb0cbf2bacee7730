/*
 * Gives tests what they need to serve a release: text files, the publish tool run as a child
 * process, and a web server on 127.0.0.1. A server is either php -S in a process group of its own
 * or the nginx script, and its constructor returns only once it is ready. For php that means a
 * connection was accepted while the process was still alive; for nginx, that the script printed
 * its address. FPid and FGroup then tell the destructor what to signal and wait for. Proxy
 * variables and the working directory belong to the whole process, so changing them affects every
 * program started later.
 */
#include "ReleaseServer.h"

#include "Platform/Digits.h"
#include "Platform/ResourceArchive.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

void WriteTextFile(const std::string& path, const std::string& content)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    // An empty file sets the fail bit of content here, but str() still returns the empty string,
    // so it is not an error.
    content << in.rdbuf();
    return content.str();
}

std::string BuiltProgram(const std::string& relative)
{
    return std::string(PROJECT_BINARY_DIR) + "/" + relative;
}

namespace {

// The argument vector of posix_spawn: pointers into argv, closed by a null pointer. It lives
// no longer than argv.
std::vector<char*> ArgumentPointers(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// Reaps the child and turns its status into one number: exit code 3 gives 3, death by SIGTERM (15)
// gives 128 + 15 = 143. A wait interrupted by a signal handler is repeated.
int WaitForExit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// The output goes to files instead of pipes, so a child that writes a lot to both streams cannot
// block on a full pipe while this function only waits for its end. Both files are read after the
// child has been reaped.
ProcessResult RunProgram(const std::vector<std::string>& argv, const std::string& workingDir)
{
    const fs::path outPath = fs::temp_directory_path() / ("run-out-" + std::to_string(getpid()));
    const fs::path errPath = fs::temp_directory_path() / ("run-err-" + std::to_string(getpid()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added: the output files are opened first, from the
    // caller's directory, and only then does the child move to workingDir.
    posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    std::vector<char*> args = ArgumentPointers(argv);
    pid_t pid = -1;
    // Unlike posix_spawnp, this does not search PATH. The error number is the return value, which
    // is why the message uses rc and not errno.
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    ProcessResult result;
    result.exitCode = WaitForExit(pid);
    result.output = ReadTextFile(outPath);
    result.errors = ReadTextFile(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
}

void PublishRelease(const std::string& gameDir, const std::string& releaseDir, const std::vector<std::string>& options)
{
    std::vector<std::string> argv{BuiltProgram("Tools/publish/publish"), gameDir, releaseDir};
    argv.insert(argv.end(), options.begin(), options.end());
    const ProcessResult result = RunProgram(argv);
    if (result.exitCode != 0)
        throw std::runtime_error("publish failed: " + result.output + result.errors);
}

namespace {

// A socket bound to a port of 127.0.0.1 that the system chose; its number in port.
int BoundSocket(int& port)
{
    // Close-on-exec keeps a program started meanwhile from inheriting the socket and holding the
    // port.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still zero, which asks the system for a free port; getsockname then writes the
    // chosen one back into address. The conditions are tested left to right, so bind is not
    // reached without a socket.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            close(fd);
        throw std::runtime_error("no free port");
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

// The port is released before the return, so another program can take it before the caller does.
// StartPhp therefore tries again with a new port when its server cannot listen.
int FreePort()
{
    int port = 0;
    close(BoundSocket(port));
    return port;
}

ClosedPort::ClosedPort() : FSocket(BoundSocket(FPort))
{
}

ClosedPort::~ClosedPort()
{
    close(FSocket);
}

std::string ClosedPort::Url() const
{
    return "http://127.0.0.1:" + std::to_string(FPort) + "/";
}

namespace {

bool Accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

} // namespace

namespace {

const std::string WorkersVariable = "PHP_CLI_SERVER_WORKERS=";

// php -S answers one request at a time unless it forks workers; clients that overlap
// their requests need several. The caller's environment entries may set another count.
const std::string DefaultWorkers = WorkersVariable + "4";

bool SetsWorkers(const std::string& entry)
{
    return entry.compare(0, WorkersVariable.size(), WorkersVariable) == 0;
}

// Starts php -S on port, in a process group of its own (the group is its pid) so that its
// workers end with it; its pid, or -1 when it ended at once (the port was taken).
int StartServer(int port, const std::string& releaseDir, const std::string& router, const std::vector<std::string>& environment)
{
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        // An inherited worker count is dropped so that the child's environment holds no second
        // entry for it. If the caller passes PHP_CLI_SERVER_WORKERS=1, the default of 4 is not
        // added either, and 1 is what php sees.
        if (!SetsWorkers(*e))
            env.push_back(*e);
    }
    if (std::none_of(environment.begin(), environment.end(), SetsWorkers))
        env.push_back(const_cast<char*>(DefaultWorkers.c_str()));
    for (const std::string& entry : environment)
        env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    // The request body the deployment admits (php's own default is 8M).
    const std::vector<std::string> argv{"php", "-d", "post_max_size=16M", "-S", listen, "-t", releaseDir, router};
    std::vector<char*> args = ArgumentPointers(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Together with process group 0 below, this makes the child the leader of a new group whose
    // number is its pid. Without it, kill(-pid) would not reach the server and its workers.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "php", &actions, &attributes, args.data(), env.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start php: " + std::string(std::strerror(rc)));
    // Readiness, not timing: poll until the server accepts, within a generous bound.
    // Another program that took the port meanwhile may answer before our server ends for
    // want of it: the port is ours only while our server still runs after answering.
    const auto ended = [pid] { return waitpid(pid, nullptr, WNOHANG) == pid; };
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // When ended() is true it has already reaped the server, so there is nothing left to wait
        // for; the signal goes to any workers remaining in the group. The -1 makes StartPhp try
        // another port.
        if (ended()) {
            kill(-pid, SIGTERM);
            return -1;
        }
        if (Accepts(port)) {
            // The pause gives a server that lost the port time to exit; checked at once, it could
            // still look alive although another program had answered.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!ended())
                return pid;
            kill(-pid, SIGTERM);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reached after 1000 polls with 10 ms of sleep each, so after at least 10 seconds. The server
    // is still running here and has to be reaped, unlike on the paths that return -1.
    kill(-pid, SIGTERM);
    WaitForExit(pid);
    throw std::runtime_error("php -S does not accept connections on " + listen);
}

} // namespace

std::string ServerKindName(ServerKind kind)
{
    switch (kind) {
    case ServerKind::PhpBuiltIn:
        return "PhpBuiltIn";
    case ServerKind::NginxFpm:
        return "NginxFpm";
    case ServerKind::NginxStatic:
        return "NginxStatic";
    }
    return "?";
}

void PrintTo(ServerKind kind, std::ostream* out)
{
    *out << ServerKindName(kind);
}

void ClearProxyEnvironment()
{
    // HTTP_PROXY in capitals is not listed because libcurl reads that variable in lower case only.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        unsetenv(name);
}

ReleaseServer::ReleaseServer(const std::string& releaseDir) : ReleaseServer(releaseDir, ServerKind::PhpBuiltIn)
{
}

ReleaseServer::ReleaseServer(const std::string& releaseDir, ServerKind kind)
{
    if (kind != ServerKind::PhpBuiltIn)
        StartNginx(releaseDir, kind == ServerKind::NginxStatic);
    else
        StartPhp(releaseDir, std::string(PROJECT_SOURCE_DIR) + "/Server/router.php", {});
}

ReleaseServer::ReleaseServer(const std::string& releaseDir, const std::string& router, const std::vector<std::string>& environment)
{
    StartPhp(releaseDir, router, environment);
}

// Takes environment by value because it adds the cache folder to it. That folder is created before
// the server starts and, being a member, is removed only after the destructor has stopped the
// server. At most five ports are tried; an exception from StartServer ends the attempts at once.
void ReleaseServer::StartPhp(const std::string& releaseDir, const std::string& router, std::vector<std::string> environment)
{
    ClearProxyEnvironment();
    // The endpoint's cache is the server's own, as serve-nginx.sh gives nginx's.
    FCache = std::make_unique<TempFolder>();
    environment.push_back("UPDATER_CACHE_DIR=" + FCache->Path());
    for (int attempt = 0; attempt < 5 && FPid < 0; ++attempt) {
        FPort = FreePort();
        FPid = StartServer(FPort, releaseDir, router, environment);
    }
    if (FPid < 0)
        throw std::runtime_error("php -S could not listen on a free port");
    FGroup = true;
}

// The script chooses the port and prints the base address as its first line once both
// servers accept requests; its standard error (where its logs are) stays the test's.
void ReleaseServer::StartNginx(const std::string& releaseDir, bool staticOnly)
{
    ClearProxyEnvironment();
    int output[2];
    // Both ends close when the script is executed; the copy that dup2 makes as its standard output
    // does not carry the flag and stays open.
    if (pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    const std::string script = std::string(PROJECT_SOURCE_DIR) + "/scripts/serve-nginx.sh";
    const std::vector<std::string> argv{script, releaseDir};
    std::vector<char*> args = ArgumentPointers(argv);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    if (staticOnly)
        environment.emplace_back("SERVE_NGINX_STATIC=1");
    std::vector<char*> variables = ArgumentPointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, script.c_str(), &actions, nullptr, args.data(), variables.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end before reading, or a script that ends early would
    // not produce an end of file and the loop would sit out its timeout.
    close(output[1]);
    if (rc != 0) {
        close(output[0]);
        throw std::runtime_error("cannot start " + script + ": " + std::strerror(rc));
    }
    FPid = pid;
    std::string line;
    // Tells a complete line from a broken one after the loop: on end of file or a timeout it holds
    // 0 or the last character read, not a newline.
    char c = 0;
    pollfd ready{output[0], POLLIN, 0};
    // Readiness, not timing: the bound only keeps a broken installation from hanging the test.
    while (poll(&ready, 1, 60000) == 1 && read(output[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(output[0]);
    const std::string prefix = "http://127.0.0.1:";
    const std::optional<int> port = line.rfind(prefix, 0) == 0 && line.back() == '/'
        ? ParseDecimal<int>(std::string_view(line).substr(prefix.size(), line.size() - prefix.size() - 1))
        : std::nullopt;
    if (c != '\n' || !port) {
        // An exception from a constructor skips the destructor, so the script is stopped and
        // reaped here.
        kill(FPid, SIGTERM);
        WaitForExit(FPid);
        FPid = -1;
        throw std::runtime_error("scripts/serve-nginx.sh did not start: \"" + line + "\"");
    }
    FPort = *port;
}

// The check on FPid matters because kill with -1 would signal every process the user may signal. A
// php server is signalled as a group to include its workers, the nginx script alone because it
// stops its own servers. Waiting leaves no zombie behind.
ReleaseServer::~ReleaseServer()
{
    if (FPid > 0) {
        kill(FGroup ? -FPid : FPid, SIGTERM);
        WaitForExit(FPid);
    }
}

std::string ReleaseServer::Url() const
{
    return "http://127.0.0.1:" + std::to_string(FPort) + "/";
}

std::string GamePathFromExecutable(const std::string& folder, const std::string& name)
{
    const fs::path exeFolder = fs::path(ExeName()).parent_path();
    // weakly_canonical resolves symbolic links and accepts a folder that does not exist yet. With
    // the executable in /b/tests, folder /tmp/x and name game.exe, the result is
    // ..\..\tmp\x\game.exe once the separators are replaced.
    std::string path = (fs::relative(fs::weakly_canonical(folder), exeFolder) / name).generic_string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

WorkingDirectory::WorkingDirectory(const std::string& path) : FPrevious(fs::current_path().string())
{
    fs::current_path(path);
}

WorkingDirectory::~WorkingDirectory()
{
    // The error code overload keeps a previous folder that has since been removed from throwing
    // out of the destructor.
    std::error_code ignored;
    fs::current_path(FPrevious, ignored);
}
