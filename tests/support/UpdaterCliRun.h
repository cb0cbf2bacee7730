#pragma once
// Test support for runs of the updater-cli program in an installation folder.
//
//   ProcessResult run = RunUpdaterCli(dir / "install", {"--server", server.Url(), "--game", "game"});
#include "ReleaseServer.h"

#include <cstddef>
#include <string>
#include <vector>

// Copies the built updater-cli into installDir when it holds none, runs it with the
// arguments and waits for it. It is started in workingDir, when given, else in installDir.
ProcessResult RunUpdaterCli(const std::string& installDir, const std::vector<std::string>& args,
                            const std::string& workingDir = std::string());

// Bytes that do not compress, so that a file's object is about as large as the file.
std::string Noise(size_t size, unsigned seed);
// MD5 of a file's content as 32 lower-case hex digits.
std::string Md5Hex(const std::string& path);
// The release's manifest time as the 8 bytes data.dat holds.
std::string TimestampBytes(const std::string& releaseDir);
// Every regular file under folder, relative to it, "/" separators, sorted; without the
// single-instance lock file (.updater.lock) that every run of a front end leaves.
std::vector<std::string> FilesUnder(const std::string& folder);
