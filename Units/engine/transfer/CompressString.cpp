/*
 * Compresses a buffer in memory in one call: room for the worst case is reserved first, then cut
 * to the size used.
 */
#include "Units/engine/transfer/CompressString.h"

#include "Platform/Assert.h"

#include <bzlib.h>

std::string CompressString(const char* source, unsigned int sourceLen, int blockSize100k, int verbosity,
                           int workFactor)
{
    // libbz2 promises that 1 % more than the input plus 600 bytes always suffices.
    unsigned int destLen = static_cast<unsigned int>(sourceLen * 1.01 + 1.0) + 600;
    std::string dest(destLen, '\0');
    ENGINE_ASSERT(BZ2_bzBuffToBuffCompress(dest.data(), &destLen, const_cast<char*>(source), sourceLen,
                                           blockSize100k, verbosity, workFactor) == BZ_OK);
    // libbz2 has replaced the capacity in destLen with the compressed size; uncut, the result
    // would end in leftover zero bytes.
    dest.resize(destLen);
    return dest;
}

std::string CompressString(std::string_view source)
{
    return CompressString(source.data(), static_cast<unsigned int>(source.size()), 9, 0, 0);
}
