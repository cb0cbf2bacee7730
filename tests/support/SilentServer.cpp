/*
 * Binds a listening socket to a loopback port the kernel picks and never calls accept, so a client
 * connects but its request waits without an answer.
 */
#include "tests/support/SilentServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

SilentServer::SilentServer() : FSocket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks for port 0, which makes bind choose a free one; getsockname then
    // writes the chosen port back into address.
    if (FSocket < 0 || bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(FSocket, 64) != 0 || getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (FSocket >= 0)
            close(FSocket);
        throw std::runtime_error("SilentServer: no port on 127.0.0.1");
    }
    FPort = ntohs(address.sin_port);
}

SilentServer::~SilentServer()
{
    close(FSocket);
}

std::string SilentServer::Url() const
{
    return "http://127.0.0.1:" + std::to_string(FPort) + "/";
}
