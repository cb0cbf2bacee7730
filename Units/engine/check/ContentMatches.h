#pragma once
// Whether an installed file has the content its entry gives it.
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/texts/BoxTeller.h"

class FolderHandles;

// Compares the file of e (read once) by the entry's SHA-256 when it lists one: the stronger
// digest, and on processors with SHA instructions more than twice as fast as MD5, so a
// full check is bound by the disk sooner. Without it, by the MD5 as always. A file whose
// MD5 differs from the list's while its SHA-256 matches is accepted: the list vouches for
// the content by its SHA-256. A file that does not exist does not match (it is downloaded);
// one that cannot be opened for another cause: FileMD5's box, told to boxes, and false. The file
// is opened through folders: a link or anything but a regular file does not match either.
// When it compares by SHA-256 and `digest` is given, the file's digest is stored there too.
bool ContentMatches(const File& e, FolderHandles& folders, BoxTeller& boxes, Sha256Digest* digest = nullptr);
