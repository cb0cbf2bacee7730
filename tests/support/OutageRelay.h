#pragma once
// Test support: one outage in front of a server (tests/support/outage-relay.py, run by
// /usr/bin/python3), a relay on a free 127.0.0.1 port that counts the bytes the server sent
// through it and, once mark bytes have passed, resets every open connection and refuses new
// ones for the outage's length; stopped with the object.
//
//   OutageRelay relay(server.Port(), 15000000, std::chrono::seconds(5));
//   ... run against relay.Url() ...
//   relay.Sent();           // bytes the server sent through the relay
//   relay.OutageBegan();    // the outage came (the mark was reached)
#include "tests/support/BackgroundProgram.h"
#include "tests/support/TempFolder.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class OutageRelay {
public:
    // mark 0: no outage. Throws std::runtime_error when the relay does not start.
    OutageRelay(int upstreamPort, int64_t mark, std::chrono::milliseconds outage);

    // "http://127.0.0.1:<port>/"
    std::string Url() const;
    int64_t Sent() const;
    bool OutageBegan() const;
    bool OutageEnded() const;

private:
    std::string Log() const;

    TempFolder FDir;
    int FPort = 0;
    std::unique_ptr<BackgroundProgram> FProgram;
};
