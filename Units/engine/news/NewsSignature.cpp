/*
 * Lists the digests of a page's pictures for signing and looks them up again afterwards.
 * NewsPageWithPictures writes the entries and SignedNewsPage cuts a fetched page to its signed
 * length. ListedPictureSha256 checks no signature itself, so it must be given that cut page.
 */
#include "Units/engine/news/NewsSignature.h"

#include "Units/engine/manifest/ReleaseSignature.h"

namespace {

constexpr std::string_view PictureClosing = " -->";

} // namespace

std::optional<std::string> SignedNewsPage(std::string_view page, std::string_view key,
                                          const std::function<bool()>& stopRequested)
{
    const std::optional<size_t> length = SignedLength(page, key, stopRequested);
    if (!length)
        return std::nullopt;
    return std::string(page.substr(0, *length));
}

std::optional<Sha256Digest> ListedPictureSha256(std::string_view signedPage, std::string_view path)
{
    for (size_t at = signedPage.find(PictureOpening); at != std::string_view::npos;
         at = signedPage.find(PictureOpening, at + 1)) {
        const std::string_view line = signedPage.substr(at + PictureOpening.size());
        const size_t end = line.find(PictureClosing);
        // The digest fills positions 0 to 63 and a blank 64, so the path starts at 65; end >= 65
        // also keeps line[64] in range.
        if (end == std::string_view::npos || end < 65 || line[64] != ' ')
            continue;
        if (line.substr(65, end - 65) == path)
            return Sha256FromText(line.substr(0, 64));
    }
    return std::nullopt;
}

std::string NewsPageWithPictures(std::string_view page, const std::vector<std::pair<std::string, Sha256Digest>>& pictures)
{
    static const char digits[] = "0123456789abcdef";
    std::string out(page);
    // Puts the first entry on a line of its own when the page lacks a final newline.
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    for (const auto& [path, digest] : pictures) {
        out += PictureOpening;
        for (uint8_t byte : digest) {
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
        out += ' ' + path + std::string(PictureClosing) + '\n';
    }
    return out;
}
