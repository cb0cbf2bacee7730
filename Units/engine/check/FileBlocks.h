#pragma once
// Reading an installed file for its digest: once, from its start, in large blocks.
#include "Platform/Text.h"
#include "Units/engine/texts/BoxTeller.h"

#include <cstddef>
#include <functional>
#include <string>

class FolderHandles;

// What a file that does not exist means to the caller: an error to show, or only that
// there is nothing to read (the check, which downloads it).
enum class MissingFile { Shown, Quiet };

// Hands every block of the file at path (a file-system path) to take, in order. A small
// file comes in one read, a large one in reads of 1 MiB. Only a regular file is read: a
// FIFO or a device could block the reader or never end. With folders, path is relative to
// their base and opened through them (no symbolic link followed); without, it is taken as
// it is. When the file cannot be opened: a box told to boxes, with shown as text and
// errno as caption, and false. When missing is Quiet, a file that does not exist, is a link or is no
// regular file gets no box: there is nothing to read, and the check replaces it. A read
// error ends the file early: what was read is all take sees.
bool ReadFileBlocks(const std::string& path, const String& shown, const std::function<void(const unsigned char*, size_t)>& take,
                    BoxTeller& boxes, MissingFile missing = MissingFile::Shown, FolderHandles* folders = nullptr);
