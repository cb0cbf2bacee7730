#pragma once
// Moving a file from one set of folders to another on the same file system: one rename,
// so the target is either the old file or the moved one, never a mix, and the target's
// folder is synced so the move outlives a power loss. Both sides are reached through their
// FolderHandles: no symbolic link on the way is followed.
#include <string>

class FolderHandles;

// Moves the regular file at path (relative to from) to target (relative to to), creating
// target's folders and replacing a file there. Throws Exception naming the path and the
// system's reason when it cannot.
void MoveFileBetween(FolderHandles& from, const std::string& path, FolderHandles& to, const std::string& target);
