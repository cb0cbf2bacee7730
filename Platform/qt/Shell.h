#pragma once
// What the updater asks of the desktop: opening a web address and starting a program.
#include "Platform/Text.h"

#include <string>

// Opens the address with the desktop's default handler (a web browser for http and https).
// An empty address opens nothing; an address that cannot be opened is not reported.
void OpenAddress(const String& address);

// Starts the program at path as a new, detached process: no shell (nothing in the path is
// interpreted), no arguments, the caller's working folder. A regular file without the
// owner's execute bit gets it first (and group's and others' where they may read it).
// Returns whether the process was started.
bool StartProgram(const std::string& path);
