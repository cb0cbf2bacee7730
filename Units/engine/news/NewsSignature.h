#pragma once
// The news page of a signed release: news.html signed the way files.xml is, after the
// SHA-256 of every picture the page shows has been listed in comments of its own, "<!-- picture sha256 HEX PATH -->" (PATH relative to the page, "/"
// separators). An updater that trusts a release key shows the page only when one of its
// signatures was made with that key, and a picture only when the signed page lists it and
// the fetched bytes match.
#include "Units/engine/manifest/FileRecord.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

constexpr std::string_view PictureOpening = "<!-- picture sha256 ";

// The bytes of the page that may be shown: those its signatures cover; nullopt when no
// signature was made with key or a stop was requested (SignedLength).
std::optional<std::string> SignedNewsPage(std::string_view page, std::string_view key,
                                          const std::function<bool()>& stopRequested = {});

// The SHA-256 that a signed page lists for the picture at path; nullopt when it lists none.
std::optional<Sha256Digest> ListedPictureSha256(std::string_view signedPage, std::string_view path);

// For publish: the page followed by one line per picture, ready to be signed.
std::string NewsPageWithPictures(std::string_view page, const std::vector<std::pair<std::string, Sha256Digest>>& pictures);
