#pragma once
// Whether the standard output is a terminal: progress is then redrawn in place, otherwise
// written as plain lines.
bool StandardOutputIsTerminal();
