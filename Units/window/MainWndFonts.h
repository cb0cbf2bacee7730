#pragma once
// The languages' fonts, registered for this process only.
#include "Platform/Text.h"

// Registers the font held in the raw-data resource of that name. When it cannot (no such
// resource, unreadable, not a font) a "Failure" box names the failing step and the process
// ends with exit code 1.
void LoadFont(const String& name);

// Registers the font of every language: for bases 0, 100, 200, ... up to the first whose
// string is empty, the resource named before the "|" of that string (MsgFonts).
void RegisterFonts();
