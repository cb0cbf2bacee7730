#pragma once
// Files, folders and error codes. Manifest paths keep "\" as written; they turn into "/"
// only here, where the file system is touched.
#include "Platform/Text.h"

#include <string>
#include <sys/types.h>

class FolderHandles;

// A manifest-style path ("\" separators, UTF-16) as a file-system path (UTF-8, "/").
std::string FsPath(const String& path);

// A text with manifest-style paths as the player is shown it: every "\" becomes "/".
String ShownPath(String text);

// True when a regular file (links followed) exists at the path.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// True when both paths (links followed) name the same existing file: same device and inode.
bool SameFile(const std::string& a, const std::string& b);

// The folder part of a path, with its final "/" ("" when there is none).
std::string ExtractFilePath(const std::string& path);
// The part after the last "/".
std::string ExtractFileName(const std::string& path);

// True when anything (links followed) exists at the path.
bool PathExists(const std::string& path);

// Removes path when it is a regular file (not followed if a link); anything else stays.
void RemoveRegularFile(const std::string& path);

// Creates path with the content and mode; throws Exception ("<path>: <reason>") when it exists
// or cannot be written, so nothing is ever overwritten. A file that could not be written
// whole is removed.
void CreateFileExclusively(const std::string& path, const std::string& content, mode_t mode);

// Creates one folder (its parent must exist); false (errno set) when it cannot be made.
bool CreateFolder(const std::string& path);
// Creates a folder and every missing parent; false (errno set) when one cannot be made.
bool ForceDirectories(const std::string& path);

// Game files arrive from the update server without file modes: makes a regular file
// executable by its owner and by whoever may read it. Does nothing to anything else.
void MakeExecutable(const std::string& path);

// The user's home folder: $HOME, else the password database's entry, else "/".
std::string HomeFolder();
// The user's state folder, without a final "/": $XDG_STATE_HOME when it is an absolute
// path, else ~/.local/state. The folder is not created.
std::string StateFolder();

// Writes all n bytes to a descriptor, retrying short writes; false with errno set when it
// cannot (a write that makes no progress counts as a full disk).
bool WriteAll(int fd, const char* data, size_t n);

// Writes a whole file through an AtomicFile (a temporary "<name>.XXXXXX" beside it and a
// rename), so that readers see either the old content or the new one; the file gets the
// given mode. durable: the file and the rename reach the disk before the call returns.
// Throws Exception on failure.
void WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode = 0644, bool durable = false);
// The same for path relative to the folders' base, written through them: no symbolic link
// among its folders is followed, and a link in its place is replaced, not written through.
void WriteFileAtomically(FolderHandles& folders, const std::string& path, const std::string& content, mode_t mode = 0644,
                         bool durable = false);

// Writes everything cached for the file system holding path to its disk (syncfs).
void SyncFileSystemOf(const std::string& path);

// Reads a whole file; throws Exception when it cannot.
std::string ReadWholeFile(const std::string& path);

// errno in decimal, the form in which the updater shows system error codes, followed by
// the system's text for it: "13 (Permission denied)".
String ErrorCodeText(int error);
// The caption of a box about a file: the error code in decimal ("13").
String ErrorCodeCaption(int error);
