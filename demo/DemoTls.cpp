/*
 * Carries a connection's bytes through a server-side OpenSSL session, bounding each non-blocking
 * call by a deadline. Every connection builds its session from the certificate and key in a shared
 * TlsContext. waitReadable and read complete the handshake first; write fails until one of them
 * has. When OpenSSL cannot go on, waitFor polls in the direction it asks for and the caller
 * repeats the call. Once m_broken is set, reads, writes and the closing alert are refused for
 * good.
 */
#include "DemoTls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace demo {

namespace {

// The reason of the last OpenSSL error, for a message to the operator.
std::string lastSslError()
{
    // Takes the oldest queued entry and drops the rest, so that none is left for a later call on
    // this thread.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown error";
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// True once fd can take more bytes, false at the deadline.
bool waitWritable(int fd, Clock::time_point deadline)
{
    for (;;) {
        // Worked out again after each interrupted poll, so signals cannot stretch the wait. It is
        // cut to whole milliseconds: 0.6 ms left counts as none.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLOUT, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (rc < 0 && errno == EINTR)
            continue;
        return rc > 0;
    }
}

} // namespace

std::unique_ptr<TlsContext> TlsContext::load(const std::string &certFile, const std::string &keyFile,
                                             std::string &error)
{
    ERR_clear_error();
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        error = "cannot set up TLS: " + lastSslError();
        return nullptr;
    }
    // The object owns ctx from here, so the error returns below free it.
    std::unique_ptr<TlsContext> context(new TlsContext(ctx));
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // A client that drops the connection without the closing alert just ends its stream.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    // write() hands over some of the bytes, like send(), and may be called again with the rest.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
        error = "cannot use the certificate file " + certFile + ": " + lastSslError();
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = "cannot use the key file " + keyFile + ": " + lastSslError();
        return nullptr;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        ERR_clear_error();
        error = "the key in " + keyFile + " does not belong to the certificate in " + certFile;
        return nullptr;
    }
    return context;
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_ctx);
}

TlsConnectionIo::TlsConnectionIo(const TlsContext &context, ConnectionIo &plain, int writeTimeoutMs)
    : m_plain(plain)
    , m_writeTimeoutMs(writeTimeoutMs)
{
    const int fd = plain.socket();
    // Every TLS call returns at once; the waits in between keep to the deadlines.
    const int flags = ::fcntl(fd, F_GETFL);
    // A failure is only recorded: with m_broken set, m_ready stays false, and the later methods
    // return before using an m_ssl that may be null.
    m_ssl = SSL_new(context.get());
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || !m_ssl || SSL_set_fd(m_ssl, fd) != 1)
        m_broken = true;
}

TlsConnectionIo::~TlsConnectionIo()
{
    SSL_free(m_ssl);
}

bool TlsConnectionIo::waitFor(int sslError, Clock::time_point deadline)
{
    if (sslError == SSL_ERROR_WANT_READ)
        return m_plain.waitReadable(deadline);
    if (sslError == SSL_ERROR_WANT_WRITE)
        return waitWritable(m_plain.socket(), deadline);
    // Any other error ends the session. A passed deadline does not do so here: handshake and write
    // then set m_broken themselves, while read leaves the session usable.
    m_broken = true;
    return false;
}

bool TlsConnectionIo::handshake(Clock::time_point deadline)
{
    while (!m_ready && !m_broken) {
        // SSL_get_error also looks at the thread's error queue, where a stale entry could make a
        // mere want-read look fatal.
        ERR_clear_error();
        const int rc = SSL_accept(m_ssl);
        if (rc == 1)
            m_ready = true;
        else if (!waitFor(SSL_get_error(m_ssl, rc), deadline))
            m_broken = true;
    }
    return m_ready && !m_broken;
}

// Pending bytes may be a record not yet complete, so true does not promise data; read still waits
// up to its own deadline.
bool TlsConnectionIo::waitReadable(Clock::time_point deadline)
{
    if (!handshake(deadline))
        return false;
    // Bytes already taken from the socket wait inside the session.
    return SSL_has_pending(m_ssl) == 1 || m_plain.waitReadable(deadline);
}

long TlsConnectionIo::read(char *data, std::size_t size, Clock::time_point deadline)
{
    if (!handshake(deadline))
        return -1;
    for (;;) {
        ERR_clear_error();
        std::size_t n = 0;
        if (SSL_read_ex(m_ssl, data, size, &n) == 1)
            return static_cast<long>(n);
        const int error = SSL_get_error(m_ssl, 0);
        // The peer's closing alert ends the stream with 0; failures and timeouts give -1.
        if (error == SSL_ERROR_ZERO_RETURN)
            return 0;
        if (!waitFor(error, deadline))
            return -1;
    }
}

long TlsConnectionIo::write(const char *data, std::size_t size)
{
    if (!m_ready || m_broken)
        return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_writeTimeoutMs);
    for (;;) {
        ERR_clear_error();
        std::size_t n = 0;
        if (SSL_write_ex(m_ssl, data, size, &n) == 1)
            return static_cast<long>(n);
        // A timeout may leave a record half sent, so the session is given up and close() sends no
        // alert into it.
        if (!waitFor(SSL_get_error(m_ssl, 0), deadline)) {
            m_broken = true;
            return -1;
        }
    }
}

void TlsConnectionIo::close()
{
    // The sent flag makes a second call harmless, as when drainBeforeClose follows close.
    if (m_ready && !m_broken && !(SSL_get_shutdown(m_ssl) & SSL_SENT_SHUTDOWN)) {
        ERR_clear_error();
        SSL_shutdown(m_ssl);
        ERR_clear_error();
    }
}

void TlsConnectionIo::drainBeforeClose()
{
    close();
    m_plain.drainBeforeClose();
}

} // namespace demo
