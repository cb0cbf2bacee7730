#include "Units/engine/transfer/BundleRangeSink.h"

#include "Platform/Digits.h"
#include "Platform/Files.h"
#include "Units/engine/transfer/DownloadFiles.h"
#include "Units/engine/transfer/Transfer.h"
#include "Units/engine/transfer/TransferPhase.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

std::optional<uint64_t> BundlePieces::NextOffset() const
{
    if (FNext >= FEntries.size())
        return std::nullopt;
    return PieceAt(FNext).offset;
}

uint64_t BundlePieces::EndOffset() const
{
    const Place last = PieceAt(FEntries.size() - 1);
    return last.offset + last.size;
}

bool BundlePieces::Receive(uint64_t position, std::string_view bytes)
{
    while (!bytes.empty() && FNext < FEntries.size()) {
        const Place piece = PieceAt(FNext);
        if (position < piece.offset) {
            const auto skip = static_cast<size_t>(std::min<uint64_t>(piece.offset - position, bytes.size()));
            position += skip;
            bytes.remove_prefix(skip);
            continue;
        }
        if (position - piece.offset != FReceived)
            return false; // a gap inside a piece: not the answer asked for
        const auto take = static_cast<size_t>(std::min<uint64_t>(piece.size - FReceived, bytes.size()));
        FReceived += take;
        Take(bytes.substr(0, take));
        position += take;
        bytes.remove_prefix(take);
        if (FReceived == piece.size) {
            Settle();
            FReceived = 0;
            ++FNext;
        }
    }
    // Past the last piece (a whole bundle sent): the rest is not needed.
    return bytes.empty();
}

int64_t BundlePieces::BytesLeft() const
{
    int64_t bytes = 0;
    for (size_t k = FNext; k < FEntries.size(); ++k)
        bytes += static_cast<int64_t>(PieceAt(k).size);
    return bytes;
}

void BundlePieces::ReplanForPieces()
{
    int64_t objects = 0;
    for (size_t k = 0; k < FEntries.size(); ++k)
        objects += Entry(k).size;
    FTransfer.Phase()->Replanned(objects, BytesLeft());
}

std::vector<size_t> EntriesWrittenInPlace(const Transfer& transfer, const std::vector<File>& list, std::vector<size_t>& left)
{
    std::vector<size_t> entries;
    for (size_t i = transfer.CurrentIndex(); i <= transfer.LastIndex(); ++i)
        (OutputPathOf(transfer, list[i]) == FsPath(list[i].path) ? entries : left).push_back(i);
    return entries;
}

void BundleSink::Begin(int number, Request& request)
{
    // What an attempt cut short left of a piece comes again from the piece's start.
    if (number > 0)
        FReceiver.DropPartial();
    FStart = FReceiver.NextOffset().value_or(FReceiver.EndOffset());
    FStatus = 0;
    FPosition.reset();
    FReceiver.Show();
    request.range = std::to_string(FStart) + "-" + std::to_string(FReceiver.EndOffset() - 1);
    // About twice what is asked; a whole bundle may bring what lies before the range too.
    request.byteBudget = static_cast<int64_t>(FStart + 2 * (FReceiver.EndOffset() - FStart) + 1024);
}

void BundleSink::Header(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (text.starts_with("HTTP/")) {
        const size_t blank = text.find(' ');
        FStatus = blank == std::string_view::npos ? 0 : std::atol(std::string(text.substr(blank + 1, 3)).c_str());
        FPosition.reset();
        if (FStatus == 200)
            FPosition = 0;
        return;
    }
    constexpr std::string_view name = "content-range:";
    if (text.size() > name.size()) {
        std::string lower(text.substr(0, name.size()));
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower == name && FStatus == 206) {
            std::string_view value = text.substr(name.size());
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            if (value.starts_with("bytes ")) {
                value.remove_prefix(6);
                FPosition = ParseDecimal<uint64_t>(value.substr(0, value.find('-')));
            }
        }
    }
}

bool BundleSink::Starts(long status)
{
    // Only the range asked for, from its start, or the whole bundle is of use; a busy
    // server is waited for like any other.
    if (status >= 500 || status == 408 || status == 429) {
        FTransfer.ThisAttempt().declinedStatus = true;
        return false;
    }
    if ((status != 206 && status != 200) || !FPosition || (status == 206 && *FPosition != FStart)) {
        FTransfer.ThisAttempt().refused = true;
        return false;
    }
    return true;
}

bool BundleSink::Write(std::string_view bytes)
{
    const uint64_t at = *FPosition;
    *FPosition += bytes.size();
    if (FReceiver.Receive(at, bytes))
        return true;
    // A whole bundle read as far as needed ends early; anything else is of no use.
    if (FReceiver.NextOffset())
        FTransfer.ThisAttempt().refused = true;
    return false;
}
