#include "DemoHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace demo {

namespace {

constexpr std::size_t kMaxRequestLine = 16 * 1024;

bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int rc = ::poll(&p, 1, timeoutMs);
        if (rc < 0 && errno == EINTR)
            continue;
        return rc > 0;
    }
}

void addressOf(int fd, bool peer, std::string &ip, int &port)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    if (rc != 0)
        return;
    char buf[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto *a = reinterpret_cast<const sockaddr_in *>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto *a = reinterpret_cast<const sockaddr_in6 *>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
        port = ntohs(a->sin6_port);
    }
    ip = buf;
}

// A socket stream that reads each request line whole, escapes it for the library and
// remembers the target as sent. Everything after the request line passes through.
class RequestLineStream : public httplib::Stream
{
public:
    RequestLineStream(int fd, int readTimeoutMs, int writeTimeoutMs)
        : m_fd(fd)
        , m_readTimeoutMs(readTimeoutMs)
        , m_writeTimeoutMs(writeTimeoutMs)
    {
    }

    void beginRequest()
    {
        m_lineRead = false;
        m_line.clear();
        m_lineOffset = 0;
        m_originalTarget.clear();
        m_escaped = false;
    }

    bool escaped() const { return m_escaped; }
    const std::string &originalTarget() const { return m_originalTarget; }

    // True when a byte is buffered or arrives within timeoutMs.
    bool waitReadable(int timeoutMs) const { return m_offset < m_size || waitFor(m_fd, POLLIN, timeoutMs); }

    bool is_readable() const override
    {
        return m_lineOffset < m_line.size() || m_offset < m_size || waitFor(m_fd, POLLIN, m_readTimeoutMs);
    }

    bool is_writable() const override { return waitFor(m_fd, POLLOUT, m_writeTimeoutMs); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (!m_lineRead) {
            m_lineRead = true;
            readRequestLine();
        }
        if (m_lineOffset < m_line.size()) {
            const std::size_t n = std::min(size, m_line.size() - m_lineOffset);
            std::memcpy(ptr, m_line.data() + m_lineOffset, n);
            m_lineOffset += n;
            return static_cast<ssize_t>(n);
        }
        if (m_offset < m_size) {
            const std::size_t n = std::min(size, m_size - m_offset);
            std::memcpy(ptr, m_buffer + m_offset, n);
            m_offset += n;
            return static_cast<ssize_t>(n);
        }
        if (!fill())
            return m_eof ? 0 : -1;
        return read(ptr, size);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        for (;;) {
            const ssize_t n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { addressOf(m_fd, true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { addressOf(m_fd, false, ip, port); }
    socket_t socket() const override { return m_fd; }

private:
    // Refills the buffer; false on end of stream, error or time-out.
    bool fill()
    {
        if (!waitFor(m_fd, POLLIN, m_readTimeoutMs))
            return false;
        for (;;) {
            const ssize_t n = ::recv(m_fd, m_buffer, sizeof m_buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                m_eof = true;
            if (n <= 0)
                return false;
            m_offset = 0;
            m_size = static_cast<std::size_t>(n);
            return true;
        }
    }

    void readRequestLine()
    {
        while (m_line.size() < kMaxRequestLine) {
            if (m_offset >= m_size && !fill())
                break;
            const char c = m_buffer[m_offset++];
            m_line.push_back(c);
            if (c == '\n')
                break;
        }
        m_escaped = escapeRequestLine(m_line, m_originalTarget);
    }

    int m_fd;
    int m_readTimeoutMs;
    int m_writeTimeoutMs;
    char m_buffer[4096];
    std::size_t m_offset = 0;
    std::size_t m_size = 0;
    bool m_eof = false;
    bool m_lineRead = false;
    std::string m_line;
    std::size_t m_lineOffset = 0;
    std::string m_originalTarget;
    bool m_escaped = false;
};

} // namespace

bool escapeRequestLine(std::string &line, std::string &originalTarget)
{
    std::size_t end = line.size();
    if (end > 0 && line[end - 1] == '\n')
        --end;
    if (end > 0 && line[end - 1] == '\r')
        --end;
    const std::size_t methodEnd = line.find(' ');
    const std::size_t versionStart = line.rfind(' ', end);
    if (methodEnd == std::string::npos || versionStart == std::string::npos || versionStart <= methodEnd)
        return false;
    const std::string version = line.substr(versionStart + 1, end - versionStart - 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return false;
    const std::string target = line.substr(methodEnd + 1, versionStart - methodEnd - 1);
    const auto firstQuestion = target.find('?');
    const bool extraQuestion = firstQuestion != std::string::npos && target.find('?', firstQuestion + 1) != std::string::npos;
    if (!extraQuestion && target.find(' ') == std::string::npos)
        return false;
    std::string escaped;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == ' ')
            escaped += "%20";
        else if (target[i] == '?' && i != firstQuestion)
            escaped += "%3F";
        else
            escaped.push_back(target[i]);
    }
    originalTarget = target;
    line = line.substr(0, methodEnd + 1) + escaped + line.substr(versionStart);
    return true;
}

bool DemoHttpServer::process_and_close_socket(socket_t sock)
{
    const int readTimeoutMs = static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
    const int writeTimeoutMs = static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
    RequestLineStream stream(sock, readTimeoutMs, writeTimeoutMs);

    // Keep-alive as the library does it: a few requests per connection, each awaited for a
    // limited time, and no waiting on once stop() has closed the listening socket.
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
        bool readable = false;
        while (svr_sock_ != INVALID_SOCKET && std::chrono::steady_clock::now() < deadline) {
            if (stream.waitReadable(100)) {
                readable = true;
                break;
            }
        }
        if (!readable)
            break;
        stream.beginRequest();
        bool closed = false;
        const bool ok = process_request(stream, left == 1, closed, [&stream](httplib::Request &req) {
            if (stream.escaped())
                req.target = stream.originalTarget();
        });
        if (!ok || closed)
            break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

} // namespace demo
