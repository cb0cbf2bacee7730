/*
 * Loads a news page and its pictures into memory, and later writes them out beside the release.
 * ReadNews does the checking and writes nothing, so a bad picture throws while the output folder
 * is still untouched. WriteNews takes the resulting NewsRelease, stores the pictures and then the
 * page, adding digests and signatures when there are signers.
 */
#include "NewsRelease.h"

#include "ReleaseSigning.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/news/NewsPage.h"
#include "Units/engine/news/NewsSignature.h"

#include <algorithm>
#include <utility>

namespace {

bool PictureExtension(const std::string& name)
{
    std::string lower = name;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.ends_with(".png") || lower.ends_with(".jpg") || lower.ends_with(".jpeg");
}

} // namespace

NewsRelease ReadNews(const std::string& newsDir)
{
    const std::string pagePath = newsDir + "/" + std::string(NewsPageName);
    if (!FileExists(pagePath))
        throw Exception("--news " + newsDir + ": no " + std::string(NewsPageName) + " in it");
    const std::string page = ReadWholeFile(pagePath);
    if (page.size() > NewsPageMaxBytes)
        throw Exception(pagePath + ": larger than the updater shows (1 MiB)");

    NewsRelease news{page, {}};
    auto& pictures = news.pictures;
    for (const std::string& name : ImageSources(page)) {
        const std::string refused = "cannot publish the news picture \"" + name + "\": ";
        if (!SafePictureName(name) || !PictureExtension(name))
            throw Exception(refused + "the updater shows only .png, .jpg and .jpeg files beside the page, named by a relative path");
        // Tested before the append, so a list already at the limit refuses the next picture.
        if (pictures.size() == NewsPictureMaxCount)
            throw Exception(refused + "the updater shows at most 20 pictures");
        const std::string path = newsDir + "/" + name;
        if (!FileExists(path))
            throw Exception(refused + "no such file in " + newsDir);
        std::string bytes = ReadWholeFile(path);
        // The extension is only part of a name, so the content is checked as well.
        if (!IsPictureData(bytes))
            throw Exception(refused + "not a PNG or JPEG file");
        if (bytes.size() > NewsPictureMaxBytes)
            throw Exception(refused + "larger than the updater shows (1 MiB)");
        pictures.emplace_back(name, std::move(bytes));
    }
    return news;
}

void WriteNews(const NewsRelease& news, const std::string& outDir, const std::vector<std::unique_ptr<ReleaseSigner>>& signers)
{
    for (const auto& [name, bytes] : news.pictures) {
        const std::string target = outDir + "/" + name;
        // A name may hold folders: "img/a.png" needs outDir/img before the file can be written.
        if (!ForceDirectories(ExtractFilePath(target)))
            throw Exception(ExtractFilePath(target) + ": cannot create folder");
        WriteFileAtomically(target, bytes);
    }
    std::string content = news.page;
    if (!signers.empty()) {
        std::vector<std::pair<std::string, Sha256Digest>> digests;
        for (const auto& [name, bytes] : news.pictures)
            digests.emplace_back(name, Sha256Of(bytes));
        // The digests go into the page before signing, so a signature over the page also pins the
        // picture bytes.
        content = NewsPageWithPictures(news.page, digests);
        // Signatures gather apart from content, so that each signer signs the same text. Appending
        // inside the loop would make the second signature cover the first.
        std::string signatures;
        for (const auto& signer : signers)
            signatures += signer->Sign(content);
        content += signatures;
    }
    WriteFileAtomically(outDir + "/" + std::string(NewsPageName), content);
}
