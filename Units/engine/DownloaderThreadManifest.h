#pragma once
// The manifest request: files.xml collected in memory, with its size and speed shown.
#include <cstddef>

class TDownloaderThread;

size_t HeaderCallback(char* line, size_t size, size_t count, void* run);
size_t ManifestWriteCallback(char* data, size_t size, size_t count, void* run);

// GET address + "files.xml" into run.manifestBody on the shared handle, which is reset
// afterwards. False when the transfer failed (an HTTP error status is no failure).
bool RequestManifest(TDownloaderThread& run);
