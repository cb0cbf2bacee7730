#pragma once
// The staging area: where the next release's files wait, inside the installation folder,
// until it goes live. Its name holds ";", which no entry path may (EntryPath.h), so no list
// names it or anything in it, and no check ever looks at it.
#include <cstdint>
#include <string>

// Relative to the installation folder.
inline constexpr char StagingFolder[] = "updater;staging";

// The bytes of the files in the staging area of the installation folder (with its final
// "/", or "" for the working folder); 0 when there is none.
int64_t StagedBytes(const std::string& installFolder = std::string());
