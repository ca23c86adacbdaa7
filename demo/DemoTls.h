#pragma once

// TLS for the demo service, accepted in front of the library like the request head: the
// handshake, every read and every write keep to the same deadlines as on a plain connection,
// so a client that stalls the handshake is dropped as one that stalls its request.

#include "DemoHttpServer.h"

#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace demo {

// The server's certificate chain and key, loaded once and shared by every connection.
class TlsContext
{
public:
    // Reads a PEM certificate chain (the server's certificate first) and its PEM private key.
    // Returns null and sets error to a one-line message when they cannot be used.
    static std::unique_ptr<TlsContext> load(const std::string &certFile, const std::string &keyFile, std::string &error);
    ~TlsContext();

    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    SSL_CTX *get() const { return m_ctx; }

private:
    explicit TlsContext(SSL_CTX *ctx)
        : m_ctx(ctx)
    {
    }
    SSL_CTX *m_ctx;
};

// One connection's bytes inside TLS, over the plain connection's socket. The handshake runs on
// the first wait or read, bounded by that call's deadline (for the first request, the one that
// runs from the connection's start). The socket is switched to non-blocking use.
class TlsConnectionIo : public ConnectionIo
{
public:
    TlsConnectionIo(const TlsContext &context, ConnectionIo &plain, int writeTimeoutMs);
    ~TlsConnectionIo() override;

    bool waitReadable(Clock::time_point deadline) override;
    long read(char *data, std::size_t size, Clock::time_point deadline) override;
    long write(const char *data, std::size_t size) override;
    void drainBeforeClose() override;
    void remoteAddress(std::string &ip, int &port) const override { m_plain.remoteAddress(ip, port); }
    void localAddress(std::string &ip, int &port) const override { m_plain.localAddress(ip, port); }
    int socket() const override { return m_plain.socket(); }

    // Sends the closing alert when the session is in a state to (best effort, never waits).
    void close();

private:
    bool handshake(Clock::time_point deadline);
    // Waits as the last TLS call asked (to read or to write); false at the deadline.
    bool waitFor(int sslError, Clock::time_point deadline);

    ConnectionIo &m_plain;
    int m_writeTimeoutMs;
    SSL *m_ssl = nullptr;
    bool m_ready = false;   // handshake complete
    bool m_broken = false;  // a TLS or socket error: nothing more goes through the session
};

} // namespace demo
