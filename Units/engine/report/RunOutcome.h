#pragma once
// How an update run ended, as both front ends read it: the window for its buttons and its
// closing, updater-cli for its exit code.
#include <cstdint>

enum class RunOutcome : int32_t {
    Running,    // not ended yet
    UpToDate,   // nothing had to be downloaded
    MayStart,   // what was missing or changed is installed
    Failed,     // the list or a file could not be fetched or was refused
    Aborted,    // an error ended the run early (shown as the application shows errors)
    Stopped,    // the run was asked to stop: its window is going away, or the player interrupted it
    HandedOver, // a new updater's script takes over; this process is to end
    Postponed,  // the update waits: a metered connection, or hours without downloads
};
