#pragma once
// Sleeps for the given number of milliseconds. Safe to call from a signal handler, where
// the standard library's sleeps are not promised to be.
void Pause(long milliseconds);
