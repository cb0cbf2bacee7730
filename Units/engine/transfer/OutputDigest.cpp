/*
 * Computes one running digest over an entry's output, either directly in the caller's thread or on
 * a worker fed through a queue. Update, Take and Written add blocks or read-back ranges in call
 * order, and Work hashes them in that same order. Hashed blocks return to the writer for
 * refilling, and Final drains the queue before it reads the digest.
 */
#include "Units/engine/transfer/OutputDigest.h"

#include <algorithm>

OutputDigest::OutputDigest(bool sha256, bool background, ReadBack readBack) : FSha256(sha256), FReadBack(std::move(readBack))
{
    if (FSha256)
        FSha.Init();
    else
        MD5_Init(&FMd5);
    if (background) {
        FBlock.reserve(BlockBytes);
        // Counts FBlock itself, the first block in circulation.
        FBlocks = 1;
        FWorker = std::make_unique<WorkerGroup>(1, [this](unsigned) { Work(); });
    }
}

OutputDigest::~OutputDigest()
{
    if (!FWorker)
        return;
    {
        std::lock_guard lock(FMutex);
        FClosed = true;
        // Queued jobs are dropped, as nobody will ask for the digest; Work returns once its
        // current job is done.
        FFull.clear();
    }
    FChanged.notify_all();
    FWorker.reset();
}

void OutputDigest::Hash(const char* data, size_t n)
{
    if (FSha256)
        FSha.Update(data, n);
    else
        MD5_Update(&FMd5, data, n);
}

void OutputDigest::HashOutput(uint64_t offset, size_t n, std::string& buffer)
{
    buffer.resize(std::min(n, BlockBytes));
    while (n > 0 && !FFailed) {
        const long got = FReadBack ? FReadBack(offset, buffer.data(), std::min(n, buffer.size())) : -1;
        // Zero counts as a failure too: the output ended before n bytes, and the loop would
        // otherwise never finish.
        if (got <= 0) {
            FFailed = true;
            return;
        }
        Hash(buffer.data(), static_cast<size_t>(got));
        offset += static_cast<uint64_t>(got);
        n -= static_cast<size_t>(got);
    }
}

void OutputDigest::Written(uint64_t offset, size_t n)
{
    if (!FWorker) {
        HashOutput(offset, n, FReadBuffer);
        return;
    }
    // What Update gathered goes first, so that the bytes stay in order.
    if (!FBlock.empty())
        HandOver();
    Queue(Job{{}, offset, n});
}

// A read-back waits for no buffer: it holds none of the writer's.
void OutputDigest::Queue(Job job)
{
    {
        std::lock_guard lock(FMutex);
        FFull.push_back(std::move(job));
    }
    FChanged.notify_all();
}

void OutputDigest::Update(const char* data, size_t n)
{
    if (!FWorker) {
        Hash(data, n);
        return;
    }
    while (n > 0) {
        // At least 1, because a block that fills up is handed over at once.
        const size_t take = std::min(n, BlockBytes - FBlock.size());
        FBlock.append(data, take);
        data += take;
        n -= take;
        if (FBlock.size() == BlockBytes)
            HandOver();
    }
}

std::string OutputDigest::Take(std::string bytes)
{
    if (!FWorker) {
        Hash(bytes.data(), bytes.size());
        bytes.clear();
        return bytes;
    }
    // What Update gathered goes first, so that the bytes stay in order.
    if (!FBlock.empty())
        HandOver();
    // FBlock is empty here. The caller's bytes travel through it into the queue, and the second
    // swap gives the caller the replacement block and FBlock its former buffer back.
    std::swap(FBlock, bytes);
    HandOver();
    std::swap(FBlock, bytes);
    return bytes;
}

// The full block goes to the hasher; an empty one (a new one while fewer than InFlight
// exist) takes its place.
void OutputDigest::HandOver()
{
    std::unique_lock lock(FMutex);
    FFull.push_back(Job{std::move(FBlock)});
    FChanged.notify_all();
    // FBlocks starts at 1, so up to three hand-overs can make a new block; at 4 the writer waits
    // for Work to return one.
    if (FEmpty.empty() && FBlocks < InFlight) {
        ++FBlocks;
        FBlock = std::string();
    } else {
        FChanged.wait(lock, [&] { return !FEmpty.empty(); });
        FBlock = std::move(FEmpty.back());
        FEmpty.pop_back();
    }
    lock.unlock();
    FBlock.clear();
    FBlock.reserve(BlockBytes);
}

void OutputDigest::Work()
{
    std::unique_lock lock(FMutex);
    for (;;) {
        FChanged.wait(lock, [&] { return FClosed || !FFull.empty(); });
        if (FFull.empty())
            return;
        Job job = std::move(FFull.front());
        FFull.pop_front();
        // Hashing runs unlocked so the writer can go on queueing; while the worker lives, only it
        // touches the digest state.
        lock.unlock();
        if (job.readBack > 0) {
            HashOutput(job.offset, job.readBack, FReadBuffer);
            lock.lock();
            // No block goes to FEmpty, since a read-back job never took one from the writer.
            continue;
        }
        Hash(job.bytes.data(), job.bytes.size());
        lock.lock();
        FEmpty.push_back(std::move(job.bytes));
        FChanged.notify_all();
    }
}

EntryDigests OutputDigest::Final()
{
    if (FWorker) {
        {
            std::lock_guard lock(FMutex);
            // The last, partly filled block is queued before closing; Work leaves only when the
            // queue is empty, so it is still hashed.
            if (!FBlock.empty())
                FFull.push_back(Job{std::move(FBlock)});
            FClosed = true;
        }
        FChanged.notify_all();
        // The join must precede reading FFailed and the digest state, which the worker changes
        // without the lock.
        FWorker->Join();
        FWorker.reset();
    }
    EntryDigests digests;
    if (FFailed)
        return digests;
    if (FSha256) {
        digests.sha256 = FSha.Final();
    } else {
        Md5Digest md5{};
        MD5_Final(md5.data(), &FMd5);
        digests.md5 = md5;
    }
    return digests;
}
