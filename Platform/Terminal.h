#pragma once
// Whether the standard output is a terminal: progress is then redrawn in place, otherwise
// written as plain lines.
bool StandardOutputIsTerminal();

#include <string>
#include <string_view>

// UTF-8 text made safe to print on a terminal: every control character but the line feed
// and the tab (C0, DEL and C1: U+0080 to U+009F) is written as an escape ("\x1B",
// "\u009B"), so text from a server cannot move the cursor, clear the screen or set the
// window's title. Bytes that are not UTF-8 are kept.
std::string TerminalText(std::string_view utf8);
