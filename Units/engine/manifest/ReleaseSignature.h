#pragma once
// Signed release lists. A studio that opts in signs files.xml with an Ed25519 key: one
// comment after the document element, "<!-- signature ed25519 BASE64 -->", signs every
// byte before it. While a studio moves to a new key it signs with both: the comments
// follow each other, each signing the bytes before the first. The list's parser skips
// comments, so updaters that trust no key read a signed list as any other. An updater
// that trusts the studio's key acts only on a list whose signature verifies, that is not
// older than the release it recorded, and that has not expired.
#include "Platform/Text.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A trusted key is the raw 32-byte Ed25519 public key.
constexpr size_t ReleaseKeySize = 32;

constexpr std::string_view SignatureOpening = "<!-- signature ed25519 ";
constexpr std::string_view SignatureClosing = " -->";

// The most signature comments a list may end with: a key in use and the one that follows
// it, with room to spare. Each one costs a pass over the whole list.
constexpr size_t MaxSignatureComments = 4;

// How many leading bytes of list its signatures cover, when the list ends with at most
// MaxSignatureComments signature comments, no two the same (blank space between and after
// them), and one of them was made with key; nullopt otherwise. A list with more comments
// is refused before any is verified. stopRequested, when given, is asked before each
// verification: nullopt as soon as it says so.
std::optional<size_t> SignedLength(std::string_view list, std::string_view key,
                                   const std::function<bool()>& stopRequested = {});

// The comment that signs the bytes before it, with its line end.
std::string SignatureComment(std::string_view signature);

enum class ListRefusal { None, NotSigned, Older, Expired };

// What the player is told when a list is refused.
String RefusalText(ListRefusal refusal);

// For a list whose signature verified: Older when its time is before storedTime (both
// read as doubles, as release times are compared), Expired when the release element's
// "expires" (seconds since 1970, decimal) is not after now or cannot be read.
ListRefusal CheckReleaseTime(const pugi::xml_node& release, int64_t manifestTime, int64_t storedTime, int64_t now);

// Whether a trusting updater takes the release time an installation claims (data.dat,
// which whoever can write the installation may set): not when it lies more than a day past
// the server's clock (serverTime, seconds since 1970; 0 when the answer had no Date), nor
// past the newest list this updater verified (newestVerified; 0 when none is recorded).
// Release times are read as doubles, as they are compared.
bool StoredTimeBelievable(int64_t storedTime, int64_t newestVerified, int64_t serverTime);

std::string Base64Encode(std::string_view bytes);
// nullopt when text is not base64.
std::optional<std::string> Base64Decode(std::string_view text);
