#pragma once
// A listening TCP socket on 127.0.0.1 on a free port, for the benchmarks' own small servers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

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

// Reads from `fd` until `*buffer` holds a whole request head (up to the blank line); takes the
// head off the buffer (with what a keep-alive client sent after it staying) and returns it.
// Empty when the peer closed first.
inline std::string ReadRequestHead(int fd, std::string *buffer)
{
    char buf[4096];
    size_t end;
    while ((end = buffer->find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            buffer->clear();
            return std::string();
        }
        buffer->append(buf, size_t(n));
    }
    std::string head = buffer->substr(0, end + 4);
    buffer->erase(0, end + 4);
    return head;
}

// Sends all of `data` unless the peer goes; false when it went.
inline bool SendAll(int fd, const char *data, size_t size)
{
    for (size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}
