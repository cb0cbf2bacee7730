#pragma once
// The digest an entry's output is verified by, fed with its bytes as they are written: the
// SHA-256 alone when the list gives one (the patch paths), else the MD5. For a large entry
// the hashing runs on a thread of its own, so that copying and hashing a file of a GiB
// overlap instead of following each other: the bytes are handed over in blocks (at most
// InFlight of them, so memory stays bounded), the writer waits only when the hasher is that
// far behind.
//
//   OutputDigest digest(entry.sha256.has_value(), entry.size > LargeFileSize);
//   digest.Update(data, n); ...  or  buffer = digest.Take(std::move(buffer)); ...
//   Verified(entry, digest.Final(), bytes);
#include "Platform/WorkerGroup.h"
#include "Units/engine/manifest/Md5.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/transfer/EntryVerified.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class OutputDigest {
public:
    static constexpr size_t BlockBytes = 1 << 20;
    static constexpr size_t InFlight = 4;

    OutputDigest(bool sha256, bool background);
    ~OutputDigest();
    OutputDigest(const OutputDigest&) = delete;
    OutputDigest& operator=(const OutputDigest&) = delete;

    void Update(const char* data, size_t n);
    // The same for bytes the caller holds in a buffer of its own, handed over without a copy
    // when the hashing runs on its thread; returns a buffer to fill next (empty).
    std::string Take(std::string bytes);
    // The digest of every byte given (once; Update is not called after it).
    EntryDigests Final();

private:
    void Hash(const char* data, size_t n);
    void HandOver();
    void Work();

    const bool FSha256;
    MD5_CTX FMd5{};
    ::Sha256 FSha;
    // The background's hand-over: full blocks to hash, empty ones to fill. Guarded by FMutex.
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::string> FFull;
    std::vector<std::string> FEmpty;
    size_t FBlocks = 0; // blocks made so far, at most InFlight
    bool FClosed = false;
    std::string FBlock; // the block being filled (the writer's own)
    std::unique_ptr<WorkerGroup> FWorker; // last: started once the rest is in place
};
