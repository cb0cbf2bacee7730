#pragma once
// The releases a list points to (ReleasePointers.h), as publish writes them: a candidate
// in OUT_DIR/rollout/<timestamp>/ and a next release in OUT_DIR/next/<timestamp>/, each a
// whole release with its own list and objects, and the pointer in OUT_DIR/files.xml.
#include "PublishOptions.h"

#include <functional>

// Publishes options.gameDir as the candidate or the next release of the release in
// options.outDir with publishRelease (which publishes into the folder its options name),
// then points OUT_DIR/files.xml to it. Throws Exception when OUT_DIR holds no release or
// one that is not older.
void PublishPointedRelease(const PublishOptions& options, const std::function<void(const PublishOptions&)>& publishRelease);

// publish --share: the candidate's new share in OUT_DIR/files.xml. Throws Exception when
// the list names no candidate.
void ChangeCandidateShare(const PublishOptions& options);
