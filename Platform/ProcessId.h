#pragma once
// This process's id, as the self-update script waits for it to end.
int ProcessId();
