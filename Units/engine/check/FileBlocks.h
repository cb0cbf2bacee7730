#pragma once
// Reading an installed file for its digest: once, from its start, in large blocks.
#include "Platform/Text.h"

#include <cstddef>
#include <functional>
#include <string>

// Hands every block of the file at path (a file-system path) to take, in order. A small
// file comes in one read, a large one in reads of 1 MiB. When the file cannot be opened: a
// message box with shown as text and errno as caption, and false. A read error ends the
// file early: what was read is all take sees.
bool ReadFileBlocks(const std::string& path, const String& shown, const std::function<void(const unsigned char*, size_t)>& take);
