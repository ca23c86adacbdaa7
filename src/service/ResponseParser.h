#pragma once
// A pure HTTP/1.1 response parser: bytes in, status, headers and body out; no sockets.
// Lenient where servers are sloppy (bare LF line ends, no reason phrase, folded headers),
// strict where a wrong guess would be dangerous (bad chunk sizes, two different
// Content-Length values, a header block over 256 KiB, more than 20 interim replies, a body
// over its limit).

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

#include <functional>

class ResponseParser
{
public:
    enum class State { Incomplete, Done, Error };
    static constexpr qsizetype MaxHeaderBytes = 256 * 1024;
    // Interim (1xx) replies skipped before the real one; one more is an error.
    static constexpr int MaxInterimReplies = 20;
    static constexpr qint64 DefaultMaxBodyBytes = 64 * 1024 * 1024;

    ResponseParser() = default;

    // Starts over for the next response on the same or a new connection. The body limit and
    // the body sink stay.
    void reset();

    // A body longer than this is an error (checked against Content-Length up front).
    void setMaxBodyBytes(qint64 bytes) { m_maxBody = bytes; }
    // Hands every piece of the body to the sink as it arrives instead of keeping it; body()
    // then stays empty. The sink may read status() and headers().
    void setBodySink(std::function<void(QByteArrayView)> sink) { m_sink = std::move(sink); }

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

    // The final reply's status line and headers are complete (the body may follow).
    bool hasHeaders() const { return m_hasHeaders; }
    int status() const { return m_status; }
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_headers; }
    QByteArray header(QByteArrayView name) const;                // first value, or null
    QList<QByteArray> headerValues(QByteArrayView name) const;   // every value, in order
    const QByteArray &body() const { return m_body; }

    // Whether the connection may carry another request once this response is done.
    bool keepAlive() const;

private:
    enum class Phase { StatusLine, Headers, BodyLength, BodyUntilClose, ChunkSize, ChunkData,
                       ChunkDataEnd, Trailers, Finished };

    bool takeLine(QByteArrayView bytes, qsizetype &pos, QByteArrayView *line);
    bool parseStatusLine(QByteArrayView line);
    bool addHeaderLine(QByteArrayView line);
    bool headersComplete();
    bool parseChunkSize(QByteArrayView line);
    bool appendBody(QByteArrayView piece);
    void fail(const char *why);
    void finish();

    State m_state = State::Incomplete;
    Phase m_phase = Phase::StatusLine;
    const char *m_error = "";
    bool m_receivedAny = false;

    QByteArray m_partialLine;
    QByteArray m_line;  // a line that came in more than one piece
    qsizetype m_headerBytes = 0;
    int m_interimReplies = 0;
    bool m_hasHeaders = false;

    int m_status = 0;
    int m_versionMinor = 1;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    qint64 m_bodyBytes = 0;  // received so far, whether kept or handed to the sink
    qint64 m_remaining = 0;
    bool m_untilClose = false;

    qint64 m_maxBody = DefaultMaxBodyBytes;
    std::function<void(QByteArrayView)> m_sink;
};
