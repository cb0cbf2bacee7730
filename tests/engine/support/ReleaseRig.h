#pragma once
// A real release on a real update server for the transfer tests: a game folder published
// with the publish tool, served by the reference endpoint under `php -S` on 127.0.0.1, and
// updater-cli run in an installation folder.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace rig {

namespace fs = std::filesystem;

std::string Read(const fs::path& path);
void Write(const fs::path& path, const std::string& content);
std::string Md5Hex(const fs::path& path);
// Bytes that do not compress, so a file's object is about as large as the file.
std::string Noise(size_t size, unsigned seed);

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
public:
    explicit TempFolder(const std::string& name);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

// publish GAME_DIR OUT_DIR args...; fails the test when publish fails.
void Publish(const fs::path& game, const fs::path& out, const std::vector<std::string>& args = {});
// The manifest's timestamp as the 8 bytes data.dat holds.
std::string TimestampBytes(const fs::path& out);

// php -S on a free port of 127.0.0.1, serving root through a router script.
class PhpServer {
public:
    explicit PhpServer(const fs::path& root, const fs::path& router = DefaultRouter(),
                       const std::map<std::string, std::string>& environment = {});
    ~PhpServer();
    PhpServer(const PhpServer&) = delete;
    PhpServer& operator=(const PhpServer&) = delete;
    // Base address, ending with "/".
    std::string Url() const;
    static fs::path DefaultRouter();

private:
    int FPort = 0;
    int FPid = -1;
};

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

fs::path CliProgram();
// Runs installDir/updater-cli (copied there from the build when missing) with args, in
// installDir, and waits for it.
CliRun RunCli(const fs::path& installDir, const std::vector<std::string>& args);

} // namespace rig
