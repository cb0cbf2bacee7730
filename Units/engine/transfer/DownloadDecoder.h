#pragma once
// Decodes the compressed bytes of a transfer: one bzip2 stream per entry, back to back and
// cut into chunks anywhere. Each entry's decoded bytes are hashed (MD5) and written to its
// output; the end of a stream ends the entry, and whatever follows in the same chunk
// belongs to the next one.
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/manifest/Md5.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/transfer/EntryOutput.h"
#include "Units/engine/transfer/KeptStream.h"

#include <bzlib.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class DownloadDecoder {
public:
    // Told when an entry's stream has ended and its file is in place, with the digest of its
    // decoded bytes; returns the output path of the next entry, or nothing when the list has
    // no further entry.
    using EntryEnd = std::function<std::optional<std::string>(const Md5Digest& md)>;
    // Told when an entry's stream has ended, before its file is committed, with its digests
    // (the SHA-256 only when the decoder computed it for the entry); false discards the
    // entry's output, leaving the target as it was. EntryEnd follows either way.
    using EntryCheck = std::function<bool(const Md5Digest& md, const Sha256Digest* sha256)>;

    enum class Outcome { Consumed, DecodeError, OutputError, TooLarge };

    DownloadDecoder() = default;
    ~DownloadDecoder();
    DownloadDecoder(const DownloadDecoder&) = delete;
    DownloadDecoder& operator=(const DownloadDecoder&) = delete;

    // Opens the first entry's output and starts its stream; false (errno set) when the
    // output cannot be created. The outputs (this one and those EntryEnd names) are paths
    // relative to the folders' base, written through them; folders outlives the decoder's
    // use of them.
    bool Start(FolderHandles& folders, const std::string& outputPath);
    // Whether the entries begun from now on have their SHA-256 computed too (none until
    // this says so): set before Start, and by EntryEnd for the entry whose path it returns.
    void SetSha256(bool withSha256) { FWithSha256 = withSha256; }
    // Decodes a chunk. On an error the current entry's output is removed and the decoder
    // ends; bytes given to an ended decoder are a decoding error. Without check every
    // entry is put in place.
    Outcome Decode(const char* data, size_t n, const EntryEnd& atEnd, const EntryCheck& check = nullptr);
    // The most decoded bytes the current entry (and each later one, until changed) may
    // have; more ends the decoder with TooLarge the moment the first byte beyond it is
    // decoded, before that byte is written.
    void SetOutputLimit(uint64_t limit) { FOutputLimit = limit; }
    // Decoded bytes of the current (or last) entry.
    uint64_t StreamBytesOut() const;
    // Ends a transfer that stopped in the middle of an entry: its output is removed, and so
    // are its kept compressed bytes.
    void Abort();

    // Keeps the compressed bytes of the entry just started (none decoded yet) in its kept
    // stream (KeptStream.h) as they are decoded, with the object's validator; false (errno
    // set) when the kept stream cannot be made, the entry then going on without it. An
    // entry whose stream ends, or that fails, leaves none.
    bool KeepStream(const File& entry, const std::string& validator);
    // Starts entry (whose output is outputPath, as for Start) from the compressed bytes an
    // earlier run kept of it: they are decoded again, and kept again, so the transfer goes
    // on with the rest (StreamBytesIn of them). False, the decoder ended and the kept bytes
    // removed, when there are none of this entry as the list has it now, or they do not
    // decode (or run to the stream's end); the entry then starts from its first byte.
    bool TakeUp(FolderHandles& folders, const std::string& outputPath, const File& entry);
    // Ends a transfer that stopped in the middle of an entry whose compressed bytes are
    // kept: its output is removed, the kept bytes stay for a later run to take up.
    void Suspend();
    // The validator of the object whose bytes are kept; empty when none are.
    std::string KeptValidator() const { return FKept.IsOpen() ? FKept.Validator() : std::string(); }
    // Whether the current (or last) entry began from bytes an earlier run kept.
    bool TakenUp() const { return FTakenUp; }

    bool Active() const { return FActive; }
    // The last result of the bzip2 decoder.
    int Status() const { return FStatus; }
    // Compressed bytes consumed since the current (or last) stream began.
    int64_t StreamBytesIn() const;
    // The output and errno of the last OutputError.
    const std::string& FailedPath() const { return FFailedPath; }
    int FailedError() const { return FFailedError; }

private:
    bool Begin(const std::string& outputPath);
    void End();
    Outcome OutputFailed();

    bz_stream FStream{};
    MD5_CTX FDigest{};
    Sha256 FSha256;
    bool FWithSha256 = false;
    EntryOutput FOutput;
    KeptStreamWriter FKept;
    bool FTakenUp = false;
    FolderHandles* FFolders = nullptr;
    bool FActive = false;
    uint64_t FOutputLimit = UINT64_MAX;
    int FStatus = BZ_OK;
    std::string FFailedPath;
    int FFailedError = 0;
};
