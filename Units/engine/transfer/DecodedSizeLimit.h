#pragma once
// How many bytes an entry's object may decode to before its transfer is refused.
#include "Units/engine/manifest/FileRecord.h"

#include <cstdint>

// The entry's "bytes" when the list gives it: its file is exactly that long. Otherwise a
// bound from the object's size alone, min(4 GiB, 1 000 × size + 1 MiB): the release's
// own files pack far less tightly than that, while a small object that unpacks to much
// more (bzip2 can reach about 1.4 million to one) is stopped long before it fills a disk.
uint64_t DecodedSizeLimit(const File& entry);
