#include "Units/engine/news/DownloaderThreadNews.h"

#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/news/NewsBounds.h"
#include "Units/engine/news/NewsPage.h"
#include "Units/engine/news/NewsSignature.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/transfer/Request.h"
#include "Units/engine/transfer/Transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace {

// The news is not worth a long wait: a server that does not give it soon is left alone.
constexpr std::chrono::milliseconds NewsRideOut{10000};

// A body collected whole: an answer of status 200 within its limit.
class BodySink : public RequestSink {
public:
    BodySink(Transfer& transfer, size_t limit) : FTransfer(transfer), FLimit(limit) {}

    void Begin(int, Request&) override { bytes.clear(); }
    bool Starts(long status) override
    {
        if (status >= 400)
            FTransfer.ThisAttempt().declinedStatus = true;
        else if (status != 200)
            FTransfer.ThisAttempt().refused = true;
        return status == 200;
    }
    bool Write(std::string_view data) override
    {
        // Too large: the answer is of no use, however often it is asked for.
        if (bytes.size() + data.size() > FLimit) {
            FTransfer.ThisAttempt().refused = true;
            return false;
        }
        bytes.append(data);
        return true;
    }
    bool Complete(CURLcode rc) override { return rc == CURLE_OK && FTransfer.ThisAttempt().httpStatus == 200; }

    std::string bytes;

private:
    Transfer& FTransfer;
    size_t FLimit;
};

// How a fetch of the news ended.
enum class Fetched { Body, Refused, Failed };

// A GET of url into body. Quiet: the status and speed lines stay the files' and the list's.
Fetched Fetch(Transfer& transfer, const std::string& url, size_t limit, std::string& body)
{
    BodySink sink(transfer, limit);
    Request request{.url = url, .policy = RetryPolicy::Of(transfer.Settings().transferOptions), .sink = &sink};
    request.policy.rideOut = std::min(request.policy.rideOut, NewsRideOut);
    request.policy.shown = false;
    const bool done = Perform(transfer, request);
    curl_easy_reset(transfer.Handle());
    if (!done)
        return transfer.ThisAttempt().refused ? Fetched::Refused : Fetched::Failed;
    body = std::move(sink.bytes);
    return Fetched::Body;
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
    const DownloadSettings& settings = transfer.Settings();
    const std::string base = Utf16ToUtf8(settings.address);
    std::optional<std::string> page(std::in_place);
    if (Fetch(transfer, base + std::string(NewsPageName), NewsPageMaxBytes, *page) != Fetched::Body)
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
        std::string bytes;
        const Fetched fetched = Fetch(transfer, PictureUrl(transfer.Handle(), base, name), NewsPictureMaxBytes, bytes);
        // A server that stopped answering is not asked for the other pictures.
        if (fetched == Fetched::Failed)
            break;
        if (fetched == Fetched::Refused || !IsPictureData(bytes))
            continue;
        if (signedRelease) {
            const std::optional<Sha256Digest> listed = ListedPictureSha256(*page, name);
            if (!listed || *listed != Sha256Of(bytes))
                continue;
        }
        news.pictures.emplace_back(name, std::move(bytes));
    }
    if (transfer.StopRequested())
        return std::nullopt;
    return news;
}
