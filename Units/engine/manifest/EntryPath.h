#pragma once
// The one rule for the path of a manifest entry. The run takes no entry that breaks it,
// publish writes none, and the reference endpoint (Server/download.php) refuses the same
// names in a batch request, so that no name the client asks for can fail a whole batch.
//
// The path is UTF-8 text; "\" and "/" both separate its components. It is valid when:
//   - it does not begin with a separator, holds no ":" and no component is ".."
//     (it stays inside the installation folder);
//   - it is not empty, and no component is empty or "." (so it neither ends in a
//     separator nor holds two in a row);
//   - it holds no ";" (the separator of a batch's name list) and no control character
//     (bytes 0x00 to 0x1F and 0x7F);
//   - no component is longer than 255 bytes and the whole path not longer than 4095,
//     the longest file name and path the system takes.
#include <cstddef>
#include <string_view>

constexpr size_t MaxEntryNameBytes = 255;
constexpr size_t MaxEntryPathBytes = 4095;

enum class EntryPathFault {
    None,
    LeavesFolder,
    EmptyName,
    DotName,
    ReservedCharacter,
    NameTooLong,
    PathTooLong,
};

EntryPathFault CheckEntryPath(std::string_view path);

// What is wrong, in words, for tools that refuse such a path.
const char* EntryPathFaultText(EntryPathFault fault);
