#pragma once
// The manifest request: files.xml collected in memory, with its size and speed shown.
#include <cstddef>
#include <string>

class Transfer;

size_t HeaderCallback(char* line, size_t size, size_t count, void* transfer);
size_t ManifestWriteCallback(char* data, size_t size, size_t count, void* transfer);

// GET address + name (files.xml, or a list another one points to) into
// transfer.manifestBody on the transfer's handle, which is reset afterwards. False when the
// transfer failed (an HTTP error status is no failure).
bool RequestManifest(Transfer& transfer, const std::string& name = "files.xml");
