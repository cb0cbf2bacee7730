#pragma once
// Starts a program in a session of its own: no controlling terminal, standard input from
// /dev/null, not waited for. Nothing is interpreted by a shell. It gets the environment the
// updater was started with (see StartEnvironment.h).
#include <string>
#include <vector>

// argv[0] is the program's path, or a name without "/" looked up on PATH. False when it
// could not be started; error then receives the system's error number (a program that is
// no executable counts as not started).
bool StartDetached(const std::vector<std::string>& argv, int* error = nullptr);
