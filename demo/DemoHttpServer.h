#pragma once

// cpp-httplib's server, held up by slow or hostile clients no longer than a request's worth:
// - Each connection is served on one of kWorkers threads; at most kQueuedConnections more wait
//   for one, and a connection beyond that is answered 503 at once.
// - A whole request (line, headers and body) must arrive within the request time (5 s unless
//   set) of its start, however slowly its bytes trickle in; otherwise the connection is closed.
// - The request head is read and checked in front of the library (see RequestHead): a bad
//   head gets exactly one reply (400, 414 or 431, the moment it is seen) and the connection
//   is closed; the library only reads well-formed heads.
// - With TLS (useTls), the handshake is made in front of the library too, within the first
//   request's time; a TLS connection beyond the queue is closed at once instead of answered
//   503, since the handshake for that answer would hold up the accepting thread.

#include "DemoRequestHead.h"

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace demo {

using Clock = std::chrono::steady_clock;

// The bytes of one connection: a socket in the service, memory in the fuzz target.
class ConnectionIo
{
public:
    virtual ~ConnectionIo() = default;
    // True when a byte can be read before deadline (false also once the server stops).
    virtual bool waitReadable(Clock::time_point deadline) = 0;
    // Up to size bytes that arrive before deadline: their count, 0 at the end of the stream,
    // -1 on an error, at the deadline or once the server stops.
    virtual long read(char *data, std::size_t size, Clock::time_point deadline) = 0;
    // Writes some of the bytes: their count, or -1.
    virtual long write(const char *data, std::size_t size) = 0;
    // Called before the connection closes while the client may still be sending: reads and
    // drops what arrives for a short while, so that the client reads our reply first.
    virtual void drainBeforeClose() {}
    virtual void remoteAddress(std::string &ip, int &port) const = 0;
    virtual void localAddress(std::string &ip, int &port) const = 0;
    virtual int socket() const { return -1; }
};

class TlsContext;

class DemoHttpServer : public httplib::Server
{
public:
    static constexpr std::size_t kWorkers = 64;
    static constexpr std::size_t kQueuedConnections = 256;
    static constexpr int kRequestMs = 5000;
    static constexpr int kKeepAliveMs = 5000;

    DemoHttpServer();

    // Binds to host and port (0: any free port) with a listen backlog for many clients.
    // Returns the port, or -1.
    int bindTo(const std::string &host, int port);

    // Every connection speaks TLS with this context (which must outlive the server); null:
    // plain HTTP.
    void useTls(const TlsContext *context) { m_tls = context; }

    // The time a whole request may take, and a kept connection may wait for its next one.
    void setLimits(int requestMs, int keepAliveMs)
    {
        m_requestMs = requestMs;
        m_keepAliveMs = keepAliveMs;
    }

    // Serves the requests of one connection until it ends, fails or is to be closed.
    void serve(ConnectionIo &io);

private:
    bool process_and_close_socket(socket_t sock) override;

    const TlsContext *m_tls = nullptr;
    int m_requestMs = kRequestMs;
    int m_keepAliveMs = kKeepAliveMs;
};

} // namespace demo
