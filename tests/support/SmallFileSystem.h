#pragma once
// Test support: a small file system of a test's own, without root. A script runs in a
// private mount namespace (unshare -rm: a user namespace maps the test's user to root in
// it) where a tmpfs of a given size is mounted on an empty folder. The tmpfs ends with the
// script: what the test needs of it, the script copies out or prints.
//
//   if (!SmallFileSystemsWork()) GTEST_SKIP() << "...";
//   ProcessResult r = RunOnSmallFileSystem(dir / "fs", 40 << 20, "cd \"$1\" && df .", {});
#include "tests/support/ReleaseServer.h"

#include <cstdint>
#include <string>
#include <vector>

// Whether this machine lets the tests mount a tmpfs in a namespace of their own.
bool SmallFileSystemsWork();

// Mounts a tmpfs of sizeBytes on mountPoint (created when missing) and runs script with sh:
// "$1" is the mount point, "$2"... are args. Its exit code and output are the result's;
// 97 when the tmpfs could not be mounted.
ProcessResult RunOnSmallFileSystem(const std::string& mountPoint, uint64_t sizeBytes, const std::string& script,
                                   const std::vector<std::string>& args);
