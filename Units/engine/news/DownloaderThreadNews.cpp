#include "Units/engine/news/DownloaderThreadNews.h"

#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/news/NewsBounds.h"
#include "Units/engine/news/NewsPage.h"
#include "Units/engine/news/NewsSignature.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/transfer/Transfer.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace {

struct Body {
    std::string bytes;
    size_t limit = 0;
};

size_t CollectBody(char* data, size_t size, size_t count, void* userdata)
{
    auto& body = *static_cast<Body*>(userdata);
    const size_t n = size * count;
    if (body.bytes.size() + n > body.limit)
        return 0; // too large: the request fails
    body.bytes.append(data, n);
    return n;
}

// Only a stop request ends the request early: the status line and speed stay as they are.
int QuietProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Transfer*>(userdata)->StopRequested() ? 1 : 0;
}

// The body of a GET of url when the whole of it arrived with status 200 and within limit.
std::optional<std::string> Fetch(Transfer& transfer, const std::string& url, size_t limit)
{
    CURL* handle = transfer.Handle();
    Body body;
    body.limit = limit;
    curl_easy_reset(handle);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    transfer.SetCommonOptions(handle);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, QuietProgress);
    // A silent or trickling server is given up after the stall time-out, and not asked again.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, transfer.settings.transferOptions.lowSpeedFloor);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(transfer.settings.transferOptions.stallTimeout.count()));
    const CURLcode rc = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_reset(handle);
    if (rc != CURLE_OK || status != 200)
        return std::nullopt;
    return std::move(body.bytes);
}

// The picture's address: each segment of its name escaped.
std::string PictureUrl(CURL* handle, const std::string& base, const std::string& name)
{
    std::string url = base;
    for (size_t start = 0;;) {
        const size_t end = name.find('/', start);
        const std::string segment = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::unique_ptr<char, decltype(&curl_free)> escaped(
            curl_easy_escape(handle, segment.data(), static_cast<int>(segment.size())), &curl_free);
        url += escaped ? escaped.get() : "";
        if (end == std::string::npos)
            return url;
        url += '/';
        start = end + 1;
    }
}

} // namespace

std::optional<NewsPage> FetchNews(Transfer& transfer)
{
    const DownloadSettings& settings = transfer.settings;
    const std::string base = Utf16ToUtf8(settings.address);
    std::optional<std::string> page = Fetch(transfer, base + std::string(NewsPageName), NewsPageMaxBytes);
    if (!page)
        return std::nullopt;
    const bool signedRelease = !settings.trustedKey.empty();
    if (signedRelease) {
        // Only what the publisher signed is shown.
        page = SignedNewsPage(*page, settings.trustedKey, [&transfer] { return transfer.StopRequested(); });
        if (!page)
            return std::nullopt;
    }
    // Bounded before its pictures are asked for: a page the window would take minutes to
    // lay out is left out whole; the window is handed the page as written anew.
    std::optional<std::string> shown = ShownNewsPage(*page);
    if (!shown)
        return std::nullopt;
    NewsPage news;
    news.html = std::move(*shown);
    for (const std::string& name : NewsPictureNames(news.html)) {
        if (transfer.StopRequested())
            return std::nullopt;
        std::optional<std::string> bytes = Fetch(transfer, PictureUrl(transfer.Handle(), base, name), NewsPictureMaxBytes);
        if (!bytes || !IsPictureData(*bytes))
            continue;
        if (signedRelease) {
            const std::optional<Sha256Digest> listed = ListedPictureSha256(*page, name);
            if (!listed || *listed != Sha256Of(*bytes))
                continue;
        }
        news.pictures.emplace_back(name, std::move(*bytes));
    }
    if (transfer.StopRequested())
        return std::nullopt;
    return news;
}
