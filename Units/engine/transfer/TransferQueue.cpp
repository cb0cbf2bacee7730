/*
 * Hands out requests in order under one mutex. Take raises FUnderWay and Finished lowers it, so
 * each request taken needs exactly one Finished, or its slot stays occupied.
 */
#include "Units/engine/transfer/TransferQueue.h"

#include <utility>

// A limit of 0 would leave Take waiting while requests remain, hence at least 1.
TransferQueue::TransferQueue(std::deque<TransferRequest> requests, unsigned connections)
    : FRequests(std::move(requests)), FConnections(connections > 0 ? connections : 1)
{
}

std::optional<TransferRequest> TransferQueue::Take()
{
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return FClosed || FRequests.empty() || FUnderWay < FConnections; });
    if (FClosed || FRequests.empty())
        return std::nullopt;
    const TransferRequest request = FRequests.front();
    FRequests.pop_front();
    ++FUnderWay;
    return request;
}

void TransferQueue::Finished()
{
    {
        std::lock_guard lock(FMutex);
        --FUnderWay;
    }
    FChanged.notify_all();
}

void TransferQueue::OneConnection()
{
    // Nobody is woken, since a lower limit lets no waiter proceed.
    std::lock_guard lock(FMutex);
    FConnections = 1;
}

void TransferQueue::Close()
{
    {
        std::lock_guard lock(FMutex);
        FClosed = true;
    }
    FChanged.notify_all();
}
