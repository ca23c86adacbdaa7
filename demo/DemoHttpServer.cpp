#include "DemoHttpServer.h"

#include "DemoTls.h"
#include "DemoWorkPool.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace demo {

namespace {

// Set while a connection runs on the accepting thread because no worker and no queue place
// was free: it is only answered 503.
thread_local bool t_noRoom = false;

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

int pollOnce(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int rc = ::poll(&p, 1, timeoutMs);
        if (rc < 0 && errno == EINTR)
            continue;
        return rc;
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

class SocketIo : public ConnectionIo
{
public:
    SocketIo(int fd, int writeTimeoutMs, std::function<bool()> stopping)
        : m_fd(fd)
        , m_writeTimeoutMs(writeTimeoutMs)
        , m_stopping(std::move(stopping))
    {
    }

    bool waitReadable(Clock::time_point deadline) override
    {
        // In short slices, so that a stopping server is noticed.
        for (;;) {
            if (m_stopping())
                return false;
            const int left = millisecondsUntil(deadline);
            const int rc = pollOnce(m_fd, POLLIN, std::min(left, 100));
            if (rc != 0)
                return rc > 0;
            if (left <= 100)
                return false;
        }
    }

    long read(char *data, std::size_t size, Clock::time_point deadline) override
    {
        if (!waitReadable(deadline))
            return -1;
        for (;;) {
            const ssize_t n = ::recv(m_fd, data, size, 0);
            if (n < 0 && errno == EINTR)
                continue;
            return static_cast<long>(n);
        }
    }

    long write(const char *data, std::size_t size) override
    {
        if (pollOnce(m_fd, POLLOUT, m_writeTimeoutMs) <= 0)
            return -1;
        for (;;) {
            const ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            return static_cast<long>(n);
        }
    }

    void drainBeforeClose() override
    {
        // Closing with unread bytes would reset the connection, and the client could lose
        // the reply before reading it.
        ::shutdown(m_fd, SHUT_WR);
        const auto until = Clock::now() + std::chrono::seconds(1);
        char buf[4096];
        for (std::size_t total = 0; total < 1024 * 1024;) {
            const long n = read(buf, sizeof buf, until);
            if (n <= 0)
                break;
            total += static_cast<std::size_t>(n);
        }
    }

    void remoteAddress(std::string &ip, int &port) const override { addressOf(m_fd, true, ip, port); }
    void localAddress(std::string &ip, int &port) const override { addressOf(m_fd, false, ip, port); }
    int socket() const override { return m_fd; }

private:
    int m_fd;
    int m_writeTimeoutMs;
    std::function<bool()> m_stopping;
};

// What the library reads and writes: the checked head of the current request from memory,
// then the bytes after it, each read bounded by the request's deadline.
class LibraryStream : public httplib::Stream
{
public:
    enum class HeadResult { Complete, Refused, Lost };

    explicit LibraryStream(ConnectionIo &io)
        : m_io(io)
    {
    }

    // True when the first byte of a next request is here before until.
    bool waitForRequest(Clock::time_point until) { return !m_pending.empty() || m_io.waitReadable(until); }

    HeadResult readHead(RequestHead &head, Clock::time_point deadline)
    {
        for (;;) {
            const std::size_t used = head.feed(m_pending.data(), m_pending.size());
            m_pending.erase(0, used);
            if (head.state() == RequestHead::State::Complete)
                return HeadResult::Complete;
            if (head.state() == RequestHead::State::Refused)
                return HeadResult::Refused;
            char buf[4096];
            const long n = m_io.read(buf, sizeof buf, deadline);
            if (n <= 0)
                return HeadResult::Lost;
            m_pending.assign(buf, static_cast<std::size_t>(n));
        }
    }

    void beginRequest(const std::string &head, Clock::time_point deadline)
    {
        m_head = head;
        m_headOffset = 0;
        m_bodyRead = 0;
        m_deadline = deadline;
    }

    // Bytes the library has read after the head of the current request.
    long long bodyRead() const { return m_bodyRead; }

    bool is_readable() const override
    {
        return m_headOffset < m_head.size() || !m_pending.empty() || m_io.waitReadable(m_deadline);
    }

    bool is_writable() const override { return true; }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_headOffset < m_head.size()) {
            const std::size_t n = std::min(size, m_head.size() - m_headOffset);
            std::memcpy(ptr, m_head.data() + m_headOffset, n);
            m_headOffset += n;
            return static_cast<ssize_t>(n);
        }
        if (!m_pending.empty()) {
            const std::size_t n = std::min(size, m_pending.size());
            std::memcpy(ptr, m_pending.data(), n);
            m_pending.erase(0, n);
            m_bodyRead += static_cast<long long>(n);
            return static_cast<ssize_t>(n);
        }
        const long n = m_io.read(ptr, size, m_deadline);
        if (n > 0)
            m_bodyRead += n;
        return n;
    }

    ssize_t write(const char *ptr, size_t size) override { return m_io.write(ptr, size); }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { m_io.remoteAddress(ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { m_io.localAddress(ip, port); }
    socket_t socket() const override { return m_io.socket(); }

private:
    ConnectionIo &m_io;
    std::string m_pending; // read from the connection, not yet used
    std::string m_head;
    std::size_t m_headOffset = 0;
    long long m_bodyRead = 0;
    Clock::time_point m_deadline;
};

// The one reply to a request refused in front of the library; the connection closes after it.
void writeRefusal(ConnectionIo &io, int status)
{
    const char *reason = "Bad Request";
    const char *body = "bad request";
    if (status == 414) {
        reason = "URI Too Long";
        body = "request target too long";
    } else if (status == 431) {
        reason = "Request Header Fields Too Large";
        body = "request header too large";
    } else if (status == 503) {
        reason = "Service Unavailable";
        body = "busy";
    }
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason
        + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(std::strlen(body))
        + "\r\nConnection: close\r\n\r\n" + body;
    for (std::size_t done = 0; done < reply.size();) {
        const long n = io.write(reply.data() + done, reply.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

class ConnectionQueue : public httplib::TaskQueue
{
public:
    ConnectionQueue()
        : m_pool(DemoHttpServer::kWorkers, DemoHttpServer::kQueuedConnections)
    {
    }

    void enqueue(std::function<void()> fn) override
    {
        if (m_pool.tryPost(fn))
            return;
        t_noRoom = true;
        fn();
        t_noRoom = false;
    }

    void shutdown() override { m_pool.shutdown(); }

private:
    WorkPool m_pool;
};

} // namespace

DemoHttpServer::DemoHttpServer()
{
    new_task_queue = [] { return new ConnectionQueue; };
    set_write_timeout(5);
    set_keep_alive_timeout(kKeepAliveMs / 1000);
}

int DemoHttpServer::bindTo(const std::string &host, int port)
{
    if (port == 0)
        port = bind_to_any_port(host);
    else if (!bind_to_port(host, port))
        port = -1;
    if (port <= 0)
        return -1;
    // The library listens with a backlog of 5; let a burst of new clients wait in the kernel.
    ::listen(svr_sock_, SOMAXCONN);
    return port;
}

void DemoHttpServer::serve(ConnectionIo &io)
{
    LibraryStream stream(io);
    // The first request's time runs from the connection's start, a later one's from its
    // first byte; between requests the connection may stay idle for the keep-alive time.
    const auto requestTime = std::chrono::milliseconds(m_requestMs);
    auto deadline = Clock::now() + requestTime;
    auto waitUntil = deadline;
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        if (!stream.waitForRequest(waitUntil))
            return;
        if (left != keep_alive_max_count_)
            deadline = Clock::now() + requestTime;
        RequestHead head;
        const auto result = stream.readHead(head, deadline);
        if (result == LibraryStream::HeadResult::Lost)
            return;
        if (result == LibraryStream::HeadResult::Refused) {
            writeRefusal(io, head.refusal());
            io.drainBeforeClose();
            return;
        }
        stream.beginRequest(head.libraryHead(), deadline);
        bool closed = false;
        const bool ok = process_request(stream, left == 1, closed,
                                        [&head](httplib::Request &req) { req.target = head.target(); });
        if (!ok || closed)
            return;
        // A body the library left unread (a route that takes none) would be taken for the
        // next request; and where a body ends without a length is not known here.
        if (head.bodyLength() < 0 || stream.bodyRead() != head.bodyLength()) {
            io.drainBeforeClose();
            return;
        }
        waitUntil = Clock::now() + std::chrono::milliseconds(m_keepAliveMs);
    }
}

bool DemoHttpServer::process_and_close_socket(socket_t sock)
{
    const int writeTimeoutMs = static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
    // The library writes a reply's head and body separately; without this the body waits
    // for the client's delayed acknowledgement of the head (some 40 ms).
    const int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SocketIo io(sock, writeTimeoutMs, [this] { return svr_sock_ == INVALID_SOCKET; });
    if (t_noRoom) {
        if (!m_tls)
            writeRefusal(io, 503);
    } else if (m_tls) {
        TlsConnectionIo tls(*m_tls, io, writeTimeoutMs);
        serve(tls);
        tls.close();
    } else {
        serve(io);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

} // namespace demo
