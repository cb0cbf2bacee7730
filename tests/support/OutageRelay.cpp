/*
 * Runs the relay script as a background program and learns what it did from two files in a private
 * folder. The script gets both paths and its port on the command line; the query methods reread
 * the files at every call, so their answers follow the running relay.
 */
#include "tests/support/OutageRelay.h"

#include "tests/support/ReleaseServer.h"

#include <filesystem>
#include <stdexcept>

OutageRelay::OutageRelay(int upstreamPort, int64_t mark, std::chrono::milliseconds outage) : FPort(FreePort())
{
    // The script takes the outage in seconds: 1500 ms is passed as 1.500000.
    FProgram = std::make_unique<BackgroundProgram>(std::vector<std::string>{"/usr/bin/python3",
        std::string(PROJECT_SOURCE_DIR) + "/tests/support/outage-relay.py", FDir / "relay.log", FDir / "sent",
        std::to_string(FPort), std::to_string(upstreamPort), std::to_string(mark), std::to_string(outage.count() / 1000.0)});
    // The log file's appearance is the sign that the script is up.
    if (!WaitUntil(10000, [&] { return std::filesystem::exists(FDir / "relay.log"); }))
        throw std::runtime_error("the outage relay did not start: " + FProgram->Output());
}

std::string OutageRelay::Url() const
{
    return "http://127.0.0.1:" + std::to_string(FPort) + "/";
}

int64_t OutageRelay::Sent() const
{
    return std::stoll(ReadTextFile(FDir / "sent"));
}

std::string OutageRelay::Log() const
{
    return ReadTextFile(FDir / "relay.log");
}

bool OutageRelay::OutageBegan() const
{
    return Log().find("outage began at ") != std::string::npos;
}

bool OutageRelay::OutageEnded() const
{
    // The line end is part of the search, so a half-written line does not count.
    return Log().find("outage ended\n") != std::string::npos;
}
