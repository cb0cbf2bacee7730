#pragma once
// How request names travel to the update server. Every function takes the UTF-8 form of
// a manifest path, "\" separators as written in the manifest.
#include <string>

// The single-file request: the path with "/" separators, percent-encoded, ".bz2" appended;
// the separators stay readable ("%2F" turned back into "/").
std::string SingleFileUrl(const std::string& address, const std::string& utf8Path);

// The self-file request: the same name encoded as a whole, so a separator travels as "%2F".
std::string SelfFileUrl(const std::string& address, const std::string& utf8Path);

// The body of a batch request: "files=" and the percent-encoded bzip2 stream of the names
// given ("a\b.bz2;c.bz2", without a final ";").
std::string BatchBody(const std::string& nameList);
