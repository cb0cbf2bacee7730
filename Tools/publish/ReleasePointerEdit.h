#pragma once
// Changing what a published list says about other releases (ReleasePointers.h): the
// release element's attributes are rewritten, the rest of the list kept, and the list signed
// again, then replaced atomically.
#include "ReleaseSigning.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The list without the signature comments at its end.
std::string UnsignedList(std::string_view list);
bool ListIsSigned(std::string_view list);

// The release time of the list at path; throws Exception when there is none or it cannot
// be read.
int64_t ReleaseListTime(const std::string& path);

// Sets each attribute of the release element of the list at path (an empty value removes
// it) and signs the list with signers. Throws Exception, leaving the list as it was, when it
// cannot be read or is signed and no signer is given (updaters that check the signature
// would refuse the list then).
void EditReleaseList(const std::string& path, const std::vector<std::pair<std::string, std::string>>& attributes,
                     const std::vector<std::unique_ptr<ReleaseSigner>>& signers);

// The value of a release attribute of the list at path; empty when it has none.
std::string ReleaseAttribute(const std::string& path, const char* name);
