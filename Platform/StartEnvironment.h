#pragma once
// The environment the process was started with, kept for the programs it starts (the game,
// the web browser, the self-update script): the window changes its own environment for Qt,
// and those changes must not leak into them.

// Copies the current environment. Called once, first thing in main, before anything changes
// the environment; later calls keep the first copy.
void KeepStartEnvironment();

// The kept environment in the form posix_spawn takes; the current one when none was kept.
char* const* StartEnvironment();
