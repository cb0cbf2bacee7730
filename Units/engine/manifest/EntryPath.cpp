/*
 * Checks a manifest path and returns one fault, chosen by rank before position. A single walk
 * splits the path at either separator and tests each component with CheckName. Reserved characters
 * and the total length are looked at only when all components are sound. A path that leaves the
 * folder outranks the rest, so the walk goes on past lesser faults.
 */
#include "Units/engine/manifest/EntryPath.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsReserved(char c)
{
    // Compared as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative and
    // pass for control characters.
    const auto byte = static_cast<unsigned char>(c);
    return c == ';' || byte < 0x20 || byte == 0x7F;
}

EntryPathFault CheckName(std::string_view name)
{
    if (name == "..")
        return EntryPathFault::LeavesFolder;
    if (name.empty())
        return EntryPathFault::EmptyName;
    if (name == ".")
        return EntryPathFault::DotName;
    if (name.size() > MaxEntryNameBytes)
        return EntryPathFault::NameTooLong;
    return EntryPathFault::None;
}

} // namespace

EntryPathFault CheckEntryPath(std::string_view path)
{
    // Leaving the folder outranks every other fault: such an entry is never even reported.
    if ((!path.empty() && IsSeparator(path.front())) || path.find(':') != std::string_view::npos)
        return EntryPathFault::LeavesFolder;
    EntryPathFault found = EntryPathFault::None;
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        const EntryPathFault fault = CheckName(path.substr(start, end - start));
        if (fault == EntryPathFault::LeavesFolder)
            return fault;
        // Keeps the first lesser fault but does not stop: "a//../b" has an empty name, yet ends as
        // LeavesFolder.
        if (found == EntryPathFault::None)
            found = fault;
        if (end == path.size())
            break;
        // After a trailing separator start equals path.size(), so "a/" gets one more round with an
        // empty component and ends as EmptyName.
        start = end + 1;
    }
    if (found != EntryPathFault::None)
        return found;
    for (const char c : path)
        if (IsReserved(c))
            return EntryPathFault::ReservedCharacter;
    if (path.size() > MaxEntryPathBytes)
        return EntryPathFault::PathTooLong;
    return EntryPathFault::None;
}

const char* EntryPathFaultText(EntryPathFault fault)
{
    switch (fault) {
    case EntryPathFault::None:
        return "valid";
    case EntryPathFault::LeavesFolder:
        return "the path leaves the folder (a leading separator, \":\" or \"..\")";
    case EntryPathFault::EmptyName:
        return "the path is empty or has an empty name between separators";
    case EntryPathFault::DotName:
        return "\".\" is not a name";
    case EntryPathFault::ReservedCharacter:
        return "\";\" and control characters are not allowed in names";
    case EntryPathFault::NameTooLong:
        return "a name is longer than 255 bytes";
    case EntryPathFault::PathTooLong:
        return "the path is longer than 4095 bytes";
    }
    return "invalid";
}
