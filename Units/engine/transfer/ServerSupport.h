#pragma once
// What the server has shown it answers, shared by the transfers of a phase and learnt as
// they go: a server that sent a whole pack for a range gets no more range requests; one
// that sent it whole for several ranges gets one range at a time; one without the batch
// endpoint (a static server: 404 or 405 for download.php) gets a request per entry.
#include <atomic>

struct ServerSupport {
    std::atomic<bool> ranges{true};
    std::atomic<bool> severalRanges{true};
    std::atomic<bool> batches{true};
};
