#pragma once
// The space left on the file system of an installation.
#include <cstdint>

class FolderHandles;

// Bytes the process's user may still write on the file system that holds the folders' base
// (statvfs's f_bavail blocks of f_frsize, the root's reserve excluded). Throws Exception
// when the base cannot be opened or the file system does not say.
uint64_t FreeSpace(FolderHandles& folders);
