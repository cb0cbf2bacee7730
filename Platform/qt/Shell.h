#pragma once
// What the updater asks of the desktop: opening a web address and starting a program.
#include "Platform/Text.h"

#include <functional>
#include <string>

class QObject;

// Opens the address with the desktop's default handler (xdg-open, found on PATH; a web
// browser for http and https). An empty address opens nothing. When the handler cannot be
// started or reports a failure, failed runs later on the window thread, unless context has
// been destroyed by then.
void OpenAddress(const String& address, QObject* context = nullptr, std::function<void()> failed = {});

// Starts the program at path as a new, detached process: no shell (nothing in the path is
// interpreted), no arguments, the caller's working folder. A regular file without the
// owner's execute bit gets it first (and group's and others' where they may read it).
// Returns whether the process was started; reason then receives the system's explanation.
bool StartProgram(const std::string& path, String* reason = nullptr);
