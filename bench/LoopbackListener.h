#pragma once
// A listening TCP socket on 127.0.0.1 on a free port, for the benchmarks' own small servers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

// Returns the socket and sets *port; `backlog` as for listen().
inline int ListenOnLoopback(int *port, int backlog = 4)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), len);
    ::listen(fd, backlog);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}
