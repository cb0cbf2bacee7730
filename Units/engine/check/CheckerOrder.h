#pragma once
// The order in which the checkers take the entries of a list: the entries whose content
// will be read, largest first, so that the big files do not end the phase on one core;
// then the others (a look at the folder each) in list order. Only the hand-out order: the
// list itself, and with it the download order, stays as it is.
#include "Units/engine/manifest/FileRecord.h"

#include <cstddef>
#include <vector>

// Whether the checkers read e's content to compare its digest (when its file exists).
bool ContentChecked(const File& e, bool hashAll);

// Indices into list, every one once; an endMarker entry comes last.
std::vector<size_t> CheckerOrder(const std::vector<File>& list, bool hashAll);
