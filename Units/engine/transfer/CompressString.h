#pragma once
// bzip2 of a buffer, for the file list of a batch request.
#include <string>
#include <string_view>

std::string CompressString(const char* source, unsigned int sourceLen, int blockSize100k, int verbosity,
                           int workFactor);
// The form every request uses: 900 k blocks, quiet, the default work factor.
std::string CompressString(std::string_view source);
