/*
 * Helpers with which tests run the built updater-cli in an installation folder, prepare content
 * for it and compare what it leaves with the release. They share no state and can be called in any
 * order, though the timestamp helper needs a release whose files.xml is already written.
 */
#include "UpdaterCliRun.h"

#include "Platform/FolderLock.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace fs = std::filesystem;

ProcessResult RunUpdaterCli(const std::string& installDir, const std::vector<std::string>& args, const std::string& workingDir)
{
    const std::string program = installDir + "/updater-cli";
    if (!fs::exists(program))
        fs::copy_file(BuiltProgram("updater-cli"), program);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, workingDir.empty() ? installDir : workingDir);
}

std::string Noise(size_t size, unsigned seed)
{
    std::string text(size, '\0');
    // The added 1 keeps seed 0 from giving a zero state, which the shifts and xors below would
    // never leave. Equal seeds give equal bytes, so a test can make the same content again.
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (char& c : text) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state);
    }
    return text;
}

std::string Md5Hex(const std::string& path)
{
    const std::string content = ReadTextFile(path);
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

std::string TimestampBytes(const std::string& releaseDir)
{
    const std::string manifest = ReadTextFile(releaseDir + "/files.xml");
    // The searched text is 11 characters long, so at is the position of the first of the 16 hex
    // digits.
    const size_t at = manifest.find("timestamp=\"") + 11;
    const uint64_t value = std::stoull(manifest.substr(at, 16), nullptr, 16);
    std::string bytes;
    // The lowest byte goes first: 0x0102 becomes the bytes 02 01 followed by six zero bytes.
    for (int i = 0; i < 8; ++i)
        bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    return bytes;
}

std::vector<std::string> FilesUnder(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() != FolderLockFileName)
            files.push_back(fs::relative(entry.path(), folder).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}
