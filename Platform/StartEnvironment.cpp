/*
 * Keeps one process-wide copy of environ, strings and pointer array together, and falls back to
 * environ itself until the copy exists.
 */
#include "Platform/StartEnvironment.h"

#include <string>
#include <vector>

extern char** environ;

namespace {

struct KeptEnvironment {
    std::vector<std::string> entries;
    std::vector<char*> pointers; // into entries, null-terminated
};

KeptEnvironment& Kept()
{
    static KeptEnvironment kept;
    return kept;
}

} // namespace

void KeepStartEnvironment()
{
    KeptEnvironment& kept = Kept();
    if (!kept.pointers.empty())
        return;
    for (char** entry = environ; *entry; ++entry)
        kept.entries.emplace_back(*entry);
    // Only after entries is complete: growing the vector moves its strings, which could leave
    // earlier pointers dangling.
    for (std::string& entry : kept.entries)
        kept.pointers.push_back(entry.data());
    kept.pointers.push_back(nullptr);
}

char* const* StartEnvironment()
{
    const KeptEnvironment& kept = Kept();
    return kept.pointers.empty() ? environ : kept.pointers.data();
}
