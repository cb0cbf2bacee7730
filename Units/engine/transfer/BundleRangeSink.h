#pragma once
// The answer to a request for one byte range of a bundle (of packs, or of deltas): 206 for
// that range, or 200 with the whole bundle (read from the range's start). A bundle's size is
// not in the list, so the range's place is all that is checked; what its bytes are, the
// receiver checks. Each attempt asks for what the receiver still misses.
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/transfer/Request.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class Transfer;

// What a bundle range's bytes go to.
class BundleRangeReceiver {
public:
    virtual ~BundleRangeReceiver() = default;
    // Where the next attempt must start: nothing once everything asked for has come.
    virtual std::optional<uint64_t> NextOffset() const = 0;
    // Where the range ends (one past its last byte).
    virtual uint64_t EndOffset() const = 0;
    // Bytes of the bundle from position on. False when they are not the bytes expected
    // there (the request should end).
    virtual bool Receive(uint64_t position, std::string_view bytes) = 0;
    // An attempt begins: the status line and the file bar follow it.
    virtual void Show() = 0;
    // What an attempt cut short left of a piece comes again from the piece's start.
    virtual void DropPartial() = 0;
};

// A receiver of the pieces (packs, or deltas) of a request's entries, which lie one after
// another in the bundle, each at its own place: the bytes between them are passed over, a gap
// inside one ends the request.
class BundlePieces : public BundleRangeReceiver {
public:
    std::optional<uint64_t> NextOffset() const final;
    uint64_t EndOffset() const final;
    bool Receive(uint64_t position, std::string_view bytes) final;
    // The phase expected the entries' objects; their pieces come instead.
    void ReplanForPieces();

protected:
    struct Place {
        uint64_t offset = 0;
        uint64_t size = 0;
    };
    // entries: indexes into list, by their pieces' offsets.
    BundlePieces(Transfer& transfer, std::vector<File>& list, std::vector<size_t> entries)
        : FTransfer(transfer), FList(list), FEntries(std::move(entries))
    {
    }
    const File& Entry(size_t k) const { return FList[FEntries[k]]; }
    // Where the piece of entry k lies in the bundle.
    virtual Place PieceAt(size_t k) const = 0;
    // Bytes of the piece under way (FNext), in order; FReceived counts them already.
    virtual void Take(std::string_view bytes) = 0;
    // The piece under way has come whole; FNext moves on after it.
    virtual void Settle() = 0;
    // The bytes of the pieces from the one under way on.
    int64_t BytesLeft() const;

    Transfer& FTransfer;
    std::vector<File>& FList;
    const std::vector<size_t> FEntries;
    size_t FNext = 0;       // the piece that arrives now
    uint64_t FReceived = 0; // bytes of it received
};

// The entries of the transfer's request that are written straight to their place; an entry
// named like the running updater is written beside it (OutputPathOf), as its object is, and
// goes to left for the other ways.
std::vector<size_t> EntriesWrittenInPlace(const Transfer& transfer, const std::vector<File>& list, std::vector<size_t>& left);

class BundleSink : public RequestSink {
public:
    BundleSink(Transfer& transfer, BundleRangeReceiver& receiver) : FTransfer(transfer), FReceiver(receiver) {}

    void Begin(int number, Request& request) override;
    void Header(std::string_view text) override;
    bool Starts(long status) override;
    bool Write(std::string_view bytes) override;
    bool Complete(CURLcode) override { return !FReceiver.NextOffset(); }
    // The request came further when its next piece lies further on.
    RequestProgress Progress() const override
    {
        return {static_cast<int64_t>(FReceiver.NextOffset().value_or(FReceiver.EndOffset())), 0};
    }

private:
    Transfer& FTransfer;
    BundleRangeReceiver& FReceiver;
    uint64_t FStart = 0;
    long FStatus = 0;
    std::optional<uint64_t> FPosition; // of the next body byte in the bundle, once known
};
