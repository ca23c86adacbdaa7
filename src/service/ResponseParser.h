#pragma once
// A pure HTTP/1.1 response parser: bytes in, status, headers and body out; no sockets.
// Lenient where servers are sloppy (bare LF line ends, no reason phrase, folded headers),
// strict where a wrong guess would be dangerous (bad chunk sizes, two different
// Content-Length values, a header block over 256 KiB).

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

class ResponseParser
{
public:
    enum class State { Incomplete, Done, Error };
    static constexpr qsizetype MaxHeaderBytes = 256 * 1024;

    ResponseParser() = default;

    // Starts over for the next response on the same or a new connection.
    void reset();

    // Feeds received bytes. Returns how many were consumed: all of them while the response is
    // incomplete, fewer when the response ended inside them (the rest belongs to no response
    // of ours). Nothing is consumed once Done or Error.
    qsizetype feed(QByteArrayView bytes);
    // The peer closed the connection: ends a body that runs until close, fails anything else
    // that is incomplete.
    State feedEof();

    State state() const { return m_state; }
    bool receivedAny() const { return m_receivedAny; }
    const char *errorText() const { return m_error; }

    int status() const { return m_status; }
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_headers; }
    QByteArray header(QByteArrayView name) const;                // first value, or null
    QList<QByteArray> headerValues(QByteArrayView name) const;   // every value, in order
    const QByteArray &body() const { return m_body; }
    QByteArray takeBody() { return std::exchange(m_body, QByteArray()); }

    // Whether the connection may carry another request once this response is done.
    bool keepAlive() const;

private:
    enum class Phase { StatusLine, Headers, BodyLength, BodyUntilClose, ChunkSize, ChunkData,
                       ChunkDataEnd, Trailers, Finished };

    bool takeLine(QByteArrayView bytes, qsizetype &pos, QByteArray *line);
    bool parseStatusLine(const QByteArray &line);
    bool addHeaderLine(const QByteArray &line);
    bool headersComplete();
    bool parseChunkSize(const QByteArray &line);
    void fail(const char *why);
    void finish();

    State m_state = State::Incomplete;
    Phase m_phase = Phase::StatusLine;
    const char *m_error = "";
    bool m_receivedAny = false;

    QByteArray m_partialLine;
    qsizetype m_headerBytes = 0;

    int m_status = 0;
    int m_versionMinor = 1;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    qint64 m_remaining = 0;
    bool m_untilClose = false;
};
