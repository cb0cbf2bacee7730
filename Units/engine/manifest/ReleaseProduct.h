#pragma once
// The product a signed list is for. publish --product writes it into the signed bytes, as
// the release element's "product" attribute (an attribute: an older updater reads every
// element after the release element as an entry); packwright --product stores the one an
// updater expects beside its trusted key. Such an updater refuses a list signed for
// another product, or for none, so that one studio key cannot move a list between games.
#include <pugixml.hpp>

#include <cstddef>
#include <string>
#include <string_view>

// The longest product name, in UTF-8 bytes.
constexpr size_t MaxProductNameLength = 100;

// Empty when name may name a product: 1 to MaxProductNameLength bytes of UTF-8, printable
// (no control character), no quote or angle bracket, no blank at either end. Otherwise
// what is wrong with it, for the tools' messages.
std::string ProductNameFault(std::string_view name);

// Whether release names the product expected; every list does for an updater that
// expects none.
bool ForProduct(const pugi::xml_node& release, std::string_view expected);
