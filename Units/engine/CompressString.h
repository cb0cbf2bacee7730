#pragma once
// bzip2 of a buffer, for the file list of a batch request.
#include <string>

std::string CompressString(const char* source, unsigned int sourceLen, int blockSize100k, int verbosity,
                           int workFactor);
