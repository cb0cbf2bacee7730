#pragma once
// The updater's own folder, the folder of its executable, is its installation: the entries,
// the self-update's copy and its script all act there. A program started from anywhere else
// (a terminal's folder, the home folder of a desktop entry without a working folder) changes
// to it first, so nothing is ever written in the folder it was started from.

// Makes the folder of the running executable the working folder; throws Exception
// ("<folder>: <reason>") when it cannot.
void EnterOwnFolder();
