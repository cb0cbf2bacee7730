/*
 * Gives the tests real processes and real folders to work with: it publishes a game folder with
 * the publish tool, serves the result with php -S and runs updater-cli on an install folder. The
 * usual path is Publish, then a PhpServer on the published folder, then RunCli with the server's
 * Url, after which Read, Md5Hex and TimestampBytes help to compare what arrived. The publish tool
 * and updater-cli are started through the shell, so their arguments pass through Quote; php is
 * spawned directly, because its process ID is needed to stop it.
 */
#include "ReleaseRig.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace rig {

namespace {

// Makes one shell word of any text. Nothing is special within single quotes except the quote
// itself, so that one is closed, escaped and opened again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The port in the zeroed address is 0, which lets the system choose a free one; getsockname then
// tells which. The socket is closed so that php can bind the port.
int FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

bool Accepts(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

} // namespace

// A file that cannot be opened gives an empty string, not an error.
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so the file is flushed and closed when the statement ends, and a
// process started next sees the full content.
void Write(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A missing file gives the digest of empty content, as Read returns an empty string for it, so
// callers check for existence separately.
std::string Md5Hex(const fs::path& path)
{
    const std::string content = Read(path);
    unsigned char md[16];
    unsigned int length = 0;
    EVP_Digest(content.data(), content.size(), md, &length, EVP_md5(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : md) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// The same size and seed give the same bytes, so failures can be repeated. The content hardly
// compresses, which keeps a large file large in the release. The + 1 matters for seed 0: a state
// of zero would stay zero through all the shifts.
std::string Noise(size_t size, unsigned seed)
{
    std::string text(size, '\0');
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (char& c : text) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state);
    }
    return text;
}

// The process ID and the test name keep parallel runs apart. Names of parameterized tests contain
// slashes, which would make subfolders, so they become underscores. Remains of an earlier run
// under the same name are removed first.
TempFolder::TempFolder(const std::string& name)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string unique = name + "-" + std::to_string(getpid());
    if (test)
        unique += std::string("-") + test->name();
    for (char& c : unique)
        if (c == '/')
            c = '_';
    FPath = fs::temp_directory_path() / unique;
    fs::remove_all(FPath);
    fs::create_directories(FPath);
}

TempFolder::~TempFolder()
{
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
}

void Publish(const fs::path& game, const fs::path& out, const std::vector<std::string>& args)
{
    std::string command = Quote(std::string(PROJECT_BINARY_DIR) + "/Tools/publish/publish") + " " + Quote(game) + " " +
                          Quote(out);
    for (const auto& arg : args)
        command += " " + Quote(arg);
    command += " >/dev/null";
    // ASSERT needs a function returning void and leaves only this one, so the calling test goes on
    // after a failure.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string TimestampBytes(const fs::path& out)
{
    const std::string manifest = Read(out / "files.xml");
    const auto at = manifest.find("timestamp=\"");
    EXPECT_NE(at, std::string::npos);
    // 11 is the length of timestamp=" and the value behind it is 16 hex digits. The loop below
    // writes it lowest byte first.
    const uint64_t value = std::stoull(manifest.substr(at + 11, 16), nullptr, 16);
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    return bytes;
}

fs::path PhpServer::DefaultRouter()
{
    return fs::path(PROJECT_SOURCE_DIR) / "Server" / "router.php";
}

PhpServer::PhpServer(const fs::path& root, const fs::path& router, const std::map<std::string, std::string>& environment)
{
    FPort = FreePort();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const auto& [name, value] : environment)
        env.push_back(name + "=" + value);
    // The pointers refer to the strings in env, so env must not change between here and the spawn.
    // posix_spawnp expects the array to end with a null pointer; the same holds for args and argv.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {"php", "-S", "127.0.0.1:" + std::to_string(FPort), "-t", root.string(),
                                     router.string()};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    // The server gets no input, and its request log is kept out of the test output.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int result = posix_spawnp(&pid, "php", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        ADD_FAILURE() << "php -S could not be started";
        return;
    }
    FPid = pid;
    // The process exists before it listens, so the port is tried up to 200 times with 50 ms
    // between, about ten seconds in all.
    for (int i = 0; i < 200 && !Accepts(FPort); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

PhpServer::~PhpServer()
{
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        // Waiting collects the ended process, and the server is really gone before the caller
        // removes the folder it served.
        waitpid(FPid, nullptr, 0);
    }
}

std::string PhpServer::Url() const
{
    return "http://127.0.0.1:" + std::to_string(FPort) + "/";
}

fs::path CliProgram()
{
    return fs::path(PROJECT_BINARY_DIR) / "updater-cli";
}

CliRun RunCli(const fs::path& installDir, const std::vector<std::string>& args)
{
    // The program runs from a copy within the install folder, made on the first run and used again
    // by later ones.
    if (!fs::exists(installDir / "updater-cli"))
        fs::copy_file(CliProgram(), installDir / "updater-cli");
    // The output files lie beside the install folder, so they do not appear among the installed
    // files.
    const fs::path out = installDir.parent_path() / (installDir.filename().string() + ".out");
    const fs::path err = installDir.parent_path() / (installDir.filename().string() + ".err");
    std::string command = "cd " + Quote(installDir) + " && ./updater-cli";
    for (const auto& arg : args)
        command += " " + Quote(arg);
    command += " </dev/null >" + Quote(out) + " 2>" + Quote(err);
    const int status = std::system(command.c_str());
    CliRun run;
    // The shell passes on the exit code of the program; -1 means that the shell itself did not end
    // normally.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Read(out);
    run.err = Read(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

} // namespace rig
