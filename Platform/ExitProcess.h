#pragma once
// Ends the process at once with the given exit code: no destructors and no exit handlers
// run, so worker threads that are still busy are cut off where they stand instead of
// racing static destruction. Buffered standard output is flushed first.
[[noreturn]] void ExitProcess(int exitCode);
