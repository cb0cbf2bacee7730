#pragma once
// The manifest request: files.xml collected in memory, with its size and speed shown.
#include <string>
#include <string_view>

class Transfer;

// The list request's header lines: an announced length sets both bars' ends.
void HeaderCallback(std::string_view line, Transfer& transfer);
// The list's bytes as they arrive, with the amount and the speed; false when the list
// outgrows ManifestLimit (told in a box).
bool ManifestWriteCallback(std::string_view data, Transfer& transfer);

// GET address + name (files.xml, or a list another one points to) into the transfer's
// manifestBody on the transfer's handle, which is reset afterwards. False when the transfer
// failed (an HTTP error status is no failure).
bool RequestManifest(Transfer& transfer, const std::string& name = "files.xml");
