#pragma once
// Test support: a server on 127.0.0.1 that takes every connection (the system accepts them
// into its queue) and never answers; closed with the object.
//
//   SilentServer silent;
//   settings.address = silent.Url();   // "http://127.0.0.1:<port>/"
#include <string>

class SilentServer {
public:
    // Throws std::runtime_error when no port can be had.
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string Url() const;

private:
    int FSocket = -1;
    int FPort = 0;
};
