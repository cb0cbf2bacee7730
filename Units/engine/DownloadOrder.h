#pragma once
// The order in which a download list is requested.
#include "Units/engine/FileRecord.h"

#include <vector>

// Entries larger than LargeFileSize first, keeping their order; the others follow in any
// order, and the end marker (never large) stays last.
void PutLargeFilesFirst(std::vector<File>& list);
