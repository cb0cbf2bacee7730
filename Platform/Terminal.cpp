/*
 * Tests the text byte by byte, writes control characters as escapes and copies everything else
 * unchanged.
 */
#include "Platform/Terminal.h"

#include <cstdio>
#include <unistd.h>

bool StandardOutputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

std::string TerminalText(std::string_view utf8)
{
    std::string shown;
    shown.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        char escape[8] = {};
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        } else if (byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80
                   && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(utf8[++i]));
        } else {
            shown += utf8[i];
            continue;
        }
        shown += escape;
    }
    return shown;
}
