#include "Units/engine/run/DownloaderThreadManifest.h"

#include "Platform/Counter.h"
#include "Platform/Digits.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/texts/AmountText.h"
#include "Units/engine/texts/SpeedText.h"
#include "Units/engine/transfer/Request.h"
#include "Units/engine/transfer/Transfer.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace {

// The signed decimal number after the line's first ":", blanks skipped.
int64_t ContentLength(std::string_view line)
{
    // Without a colon, find gives npos and adding 1 wraps to 0, so reading starts at the beginning
    // of the line.
    size_t i = line.find(':') + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-'))
        negative = line[i++] == '-';
    // i is at most line.size() here, so substr yields an empty view at the end of the line instead
    // of throwing.
    return SaturatedInt64(negative, ReadDigits(line.substr(i)));
}

} // namespace

void HeaderCallback(std::string_view text, Transfer& transfer)
{
    // The length of an answer refused for its status is not the list's.
    long status = 0;
    curl_easy_getinfo(transfer.ThisAttempt().handle, CURLINFO_RESPONSE_CODE, &status);
    const auto isDate = [](std::string_view line) {
        return line.size() > 5 && std::equal(line.begin(), line.begin() + 5, "date:", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        });
    };
    if (isDate(text)) {
        // The server's clock decides when a next release goes live, not the player's alone.
        const std::string date(text.substr(5));
        if (const time_t seconds = curl_getdate(date.c_str(), nullptr); seconds > 0)
            transfer.SetServerDate(static_cast<int64_t>(seconds));
    }
    if (status < 400 && text.find("Content-Length:") != std::string_view::npos) {
        const int64_t n = ContentLength(text);
        transfer.Report().Change([&](ViewChanges& v) {
            v.filePosition.Set(0);
            v.fileMax.Set(n);
            v.totalPosition.Set(0);
            v.totalMax.Set(n);
        });
        transfer.Report().Publish();
    }
}

bool ManifestWriteCallback(std::string_view data, Transfer& transfer)
{
    Transfer::Attempt& a = transfer.ThisAttempt();
    if (static_cast<int64_t>(transfer.ManifestBody().size() + data.size()) > ManifestLimit) {
        transfer.Report().Tell({u"The update list is larger than 64 MiB.", transfer.Report().Caption(), MsgIcon::Error});
        a.failed = true;
        return false;
    }
    transfer.AppendToManifest(data);
    // The bars count the bytes on the wire, as the announced length does: a compressed list
    // is longer once decoded.
    curl_off_t onWire = 0;
    curl_easy_getinfo(a.handle, CURLINFO_SIZE_DOWNLOAD_T, &onWire);
    const auto received = static_cast<int64_t>(onWire);

    // Without an announced length only what came is known.
    const int64_t total = transfer.Report().TotalBarMax();
    const String amount = total >= received && total > 0 ? ListAmountText(received, total) : SizeText(received);
    const double speed = BytesPerSecond(received, QueryCounter() - transfer.SampleTime());
    transfer.Report().Change([&](ViewChanges& v) {
        v.downloadText.Set(amount);
        v.filePosition.Set(received);
        v.totalPosition.Set(received);
        v.speedText.Set(FormatSpeed(speed));
    });
    transfer.Report().Publish();
    return true;
}

namespace {

// The list's body, collected in the transfer's manifestBody; each attempt starts it over.
class ListSink : public RequestSink {
public:
    explicit ListSink(Transfer& transfer) : FTransfer(transfer) {}

    void Begin(int, Request&) override
    {
        FTransfer.RestartManifest();
    }
    void Header(std::string_view line) override { HeaderCallback(line, FTransfer); }
    bool Starts(long status) override
    {
        // An answer of status 400 or more is no list: its status is the cause.
        if (status >= 400) {
            FTransfer.ThisAttempt().declinedStatus = true;
            return false;
        }
        return true;
    }
    bool Write(std::string_view bytes) override { return ManifestWriteCallback(bytes, FTransfer); }
    bool Complete(CURLcode rc) override { return rc == CURLE_OK && FTransfer.ThisAttempt().httpStatus < 400; }

private:
    Transfer& FTransfer;
};

} // namespace

bool RequestManifest(Transfer& transfer, const std::string& name)
{
    const TransferOptions& options = transfer.Settings().transferOptions;
    ListSink sink(transfer);
    Request request{.url = Utf16ToUtf8(transfer.Settings().address) + name, .acceptEncoding = true,
                    .policy = RetryPolicy::Of(options), .sink = &sink};
    // The start-up run's list gives up soon when the server is down: the player may play.
    if (options.listRideOut && *options.listRideOut < options.retryFor) {
        request.policy.rideOut = *options.listRideOut;
        request.policy.fromFirstAttempt = true;
    }
    transfer.Report().Change([](ViewChanges& v) { v.speedText.Set(String()); });
    transfer.Report().Publish();
    const bool done = Perform(transfer, request);
    curl_easy_reset(transfer.Handle());
    return done;
}
