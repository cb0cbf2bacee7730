#pragma once
// The digest an entry's output is verified by, fed with its bytes as they are written: the
// SHA-256 alone when the list gives one (the patch paths), else the MD5. For a large entry
// the hashing runs on a thread of its own, so that copying and hashing a file of a GiB
// overlap instead of following each other: the bytes are handed over in blocks (at most
// InFlight of them, so memory stays bounded), the writer waits only when the hasher is that
// far behind.
//
// Bytes the kernel copied into the output without passing through the process are read back
// from the output itself (on the hashing thread), so that the digest is always of the bytes
// the file holds.
//
//   OutputDigest digest(entry.sha256.has_value(), entry.size > LargeFileSize, readBack);
//   digest.Update(data, n); ...  or  buffer = digest.Take(std::move(buffer)); ...
//   or, after the kernel copied n bytes to offset: digest.Written(offset, n); ...
//   Verified(entry, digest.Final(), bytes);
#include "Platform/WorkerGroup.h"
#include "Units/engine/manifest/Md5.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/transfer/EntryVerified.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class OutputDigest {
public:
    static constexpr size_t BlockBytes = 1 << 20;
    static constexpr size_t InFlight = 4;

    // Reads up to n bytes of the output from offset on: how many, -1 on an error.
    using ReadBack = std::function<long(uint64_t offset, char* buffer, size_t n)>;

    OutputDigest(bool sha256, bool background, ReadBack readBack = {});
    ~OutputDigest();
    OutputDigest(const OutputDigest&) = delete;
    OutputDigest& operator=(const OutputDigest&) = delete;

    void Update(const char* data, size_t n);
    // The same for bytes the caller holds in a buffer of its own, handed over without a copy
    // when the hashing runs on its thread; returns a buffer to fill next (empty).
    std::string Take(std::string bytes);
    // The same for n bytes the output holds from offset on, read back from it.
    void Written(uint64_t offset, size_t n);
    // The digest of every byte given (once; Update is not called after it); nothing when
    // bytes could not be read back.
    EntryDigests Final();

private:
    // A block to hash, or (readBack > 0) a range of the output to read back and hash.
    struct Job {
        std::string bytes;
        uint64_t offset = 0;
        size_t readBack = 0;
    };

    void Hash(const char* data, size_t n);
    void HashOutput(uint64_t offset, size_t n, std::string& buffer);
    void Queue(Job job);
    void HandOver();
    void Work();

    const bool FSha256;
    MD5_CTX FMd5{};
    ::Sha256 FSha;
    // The background's hand-over: full blocks to hash, empty ones to fill. Guarded by FMutex.
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<Job> FFull;
    std::vector<std::string> FEmpty;
    size_t FBlocks = 0; // blocks made so far, at most InFlight
    bool FClosed = false;
    ReadBack FReadBack;
    std::string FReadBuffer; // the hashing thread's own, for read-backs
    bool FFailed = false;    // a read-back failed (the hashing thread's, read after its join)
    std::string FBlock; // the block being filled (the writer's own)
    std::unique_ptr<WorkerGroup> FWorker; // last: started once the rest is in place
};
