/*
 * Reads one HTTP reply from bytes that arrive in pieces of any size. feed moves through the
 * phases: status line, headers, then a body told by its length, by chunks or by the end of the
 * connection. takeLine gathers lines across feeds, headersComplete picks the kind of body, and
 * appendBody counts the body bytes and passes them on. finish and fail set the final state, after
 * which feed takes nothing more until reset. When the connection closes, feedEof decides whether
 * the reply was complete.
 */
#include "service/ResponseParser.h"

#include "base/HexDigit.h"

#include <algorithm>

namespace {

QByteArrayView trimmed(QByteArrayView v)
{
    while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t'))
        v = v.sliced(1);
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t'))
        v.chop(1);
    return v;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Compares whole entries of a comma-separated list, without regard to case: "Keep-Alive, Upgrade"
// holds "keep-alive", but "closed" does not count as "close".
bool hasToken(QByteArrayView list, QByteArrayView token)
{
    for (QByteArrayView part : QByteArray::fromRawData(list.data(), list.size()).split(',')) {
        if (trimmed(part).compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// Returns to the initial values for the next reply, except the body limit and the sink, which are
// settings and are carried over.
void ResponseParser::reset()
{
    ResponseParser fresh;
    fresh.m_maxBody = m_maxBody;
    fresh.m_sink = std::move(m_sink);
    *this = std::move(fresh);
}

// Gives the first header of that name; an empty result can mean a missing header or an empty
// value. headerValues returns the repeated ones as well.
QByteArray ResponseParser::header(QByteArrayView name) const
{
    for (const auto &h : m_headers) {
        if (QByteArrayView(h.first).compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

QList<QByteArray> ResponseParser::headerValues(QByteArrayView name) const
{
    QList<QByteArray> values;
    for (const auto &h : m_headers) {
        if (QByteArrayView(h.first).compare(name, Qt::CaseInsensitive) == 0)
            values.append(h.second);
    }
    return values;
}

bool ResponseParser::keepAlive() const
{
    // A body that ran until the connection closed leaves no connection to use again.
    if (m_state != State::Done || m_untilClose)
        return false;
    bool close = false;
    bool keep = false;
    for (const QByteArray &v : headerValues("Connection")) {
        close = close || hasToken(v, "close");
        keep = keep || hasToken(v, "keep-alive");
    }
    // "close" wins when both words appear. Without either, HTTP/1.1 stays open and HTTP/1.0 does
    // not.
    if (close)
        return false;
    return m_versionMinor >= 1 || keep;
}

// Sets state and phase together, so the loop in feed stops at its next test.
void ResponseParser::fail(const char *why)
{
    m_state = State::Error;
    m_error = why;
    m_phase = Phase::Finished;
}

void ResponseParser::finish()
{
    m_state = State::Done;
    m_phase = Phase::Finished;
}

// Takes one line (without its CR LF or bare LF) when it is complete; otherwise keeps the
// partial line for the next feed. Every line counts against the budget of its block.
bool ResponseParser::takeLine(QByteArrayView bytes, qsizetype &pos, QByteArrayView *line)
{
    const qsizetype nl = bytes.indexOf('\n', pos);
    // Counts the line feed too. A line that arrives in several pieces is charged piece by piece,
    // so an endless line without a line feed still reaches the limit.
    const qsizetype take = (nl < 0 ? bytes.size() : nl + 1) - pos;
    m_headerBytes += take;
    if (m_headerBytes > MaxHeaderBytes) {
        fail("header block too large");
        pos = bytes.size();
        return false;
    }
    if (nl < 0) {
        m_partialLine.append(bytes.sliced(pos));
        pos = bytes.size();
        return false;
    }
    if (m_partialLine.isEmpty()) {
        *line = bytes.sliced(pos, nl - pos);  // the usual case: no copy
    } else {
        m_partialLine.append(bytes.sliced(pos, nl - pos));
        // m_line keeps the joined bytes alive for the view handed out, which holds only until the
        // next joined line replaces them.
        m_line = std::exchange(m_partialLine, QByteArray());
        *line = m_line;
    }
    pos = nl + 1;
    // The CR is removed after joining, so a CR that ends one feed and an LF that begins the next
    // still make one line end.
    if (line->endsWith('\r'))
        line->chop(1);
    return true;
}

bool ResponseParser::parseStatusLine(QByteArrayView line)
{
    // "HTTP/" digit "." digit, one or more spaces, three digits, then the end or a reason.
    if (line.size() < 12 || !line.startsWith("HTTP/") || !isDigit(line[5]) || line[6] != '.'
        || !isDigit(line[7]))
        return false;
    // The first position after the version; the length test above guarantees it exists, 12 being
    // the size of "HTTP/1.1 200".
    qsizetype i = 8;
    if (line[i] != ' ')
        return false;
    while (i < line.size() && line[i] == ' ')
        ++i;
    if (line.size() - i < 3 || !isDigit(line[i]) || !isDigit(line[i + 1]) || !isDigit(line[i + 2]))
        return false;
    // A fourth digit is refused: "2000" is not read as status 200.
    if (line.size() - i > 3 && line[i + 3] != ' ' && line[i + 3] != '\t')
        return false;
    m_status = (line[i] - '0') * 100 + (line[i + 1] - '0') * 10 + (line[i + 2] - '0');
    // A major version above 1 is stored as minor 9 and major 0 as minor 0, so the test for at
    // least 1 in keepAlive serves them all.
    m_versionMinor = line[5] == '1' ? line[7] - '0' : (line[5] > '1' ? 9 : 0);
    return m_status >= 100;
}

// The line must not be empty, since its first character is read at once; feed takes an empty line
// as the end of the headers.
bool ResponseParser::addHeaderLine(QByteArrayView line)
{
    if (line.front() == ' ' || line.front() == '\t') {
        // A folded line continues the previous header's value.
        if (m_headers.isEmpty())
            return false;
        QByteArray &value = m_headers.last().second;
        const QByteArrayView more = trimmed(line);
        // The pieces are joined by one blank: "X: a" followed by "  b" gives the value "a b". A
        // folded line of blanks alone adds nothing.
        if (!more.isEmpty()) {
            if (!value.isEmpty())
                value.append(' ');
            value.append(more);
        }
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return true;  // not a header; skipped like real clients do
    const QByteArrayView name = trimmed(line.first(colon));
    if (name.isEmpty())
        return true;
    m_headers.append({name.toByteArray(), trimmed(line.sliced(colon + 1)).toByteArray()});
    return true;
}

bool ResponseParser::headersComplete()
{
    if (m_status < 200) {
        // An interim reply (100 Continue and its kind): the real one follows, unless the
        // server only ever sends these.
        const bool any = m_receivedAny;
        // Both values are saved across reset, which would clear them: the count limits a run of
        // interim replies, and m_receivedAny selects the message in feedEof.
        const int interim = m_interimReplies + 1;
        reset();
        m_receivedAny = any;
        m_interimReplies = interim;
        if (interim > MaxInterimReplies) {
            fail("too many interim replies");
            return false;
        }
        return true;
    }

    qint64 length = -1;
    for (const QByteArray &value : headerValues("Content-Length")) {
        for (QByteArrayView part : value.split(',')) {
            part = trimmed(part);
            // 18 digits always fit in a qint64, so the conversion below cannot overflow. Repeated
            // equal lengths are accepted: "5, 5" means 5, while "5, 6" fails.
            if (part.isEmpty() || part.size() > 18 || !std::all_of(part.begin(), part.end(), isDigit)) {
                fail("bad Content-Length");
                return false;
            }
            const qint64 v = part.toLongLong();
            if (length >= 0 && v != length) {
                fail("conflicting Content-Length values");
                return false;
            }
            length = v;
        }
    }
    bool chunked = false;
    for (const QByteArray &value : headerValues("Transfer-Encoding"))
        chunked = chunked || value.toLower().contains("chunked");

    // The header block is over; the line budget starts again for the chunk lines.
    m_headerBytes = 0;
    m_hasHeaders = true;
    // These two statuses have no body, whatever length the headers give. For the others, chunked
    // coding goes before a length.
    if (m_status == 204 || m_status == 304) {
        finish();
    } else if (chunked) {
        m_phase = Phase::ChunkSize;
    } else if (length >= 0) {
        if (length > m_maxBody) {
            fail("body too large");
            return false;
        }
        m_remaining = length;
        // Has to finish here: feed's loop runs only while bytes are left, so an empty body at the
        // end of the input would otherwise stay incomplete.
        if (length == 0)
            finish();
        else
            m_phase = Phase::BodyLength;
    } else {
        m_untilClose = true;
        m_phase = Phase::BodyUntilClose;
    }
    return true;
}

bool ResponseParser::parseChunkSize(QByteArrayView line)
{
    QByteArrayView digits = line;
    const qsizetype semicolon = digits.indexOf(';');
    // Whatever follows the ";" is an extension and is dropped: "1a;x" gives 1 * 16 + 10 = 26.
    if (semicolon >= 0)
        digits.truncate(semicolon);
    digits = trimmed(digits);
    if (digits.isEmpty())
        return false;
    qint64 size = 0;
    for (char c : digits) {
        const int v = HexDigitValue(c);
        // Tested before multiplying: a size of at most 2^55 times 16 plus a digit stays far below
        // the qint64 limit.
        if (v < 0 || size > (qint64(1) << 55))
            return false;
        size = size * 16 + v;
    }
    m_remaining = size;
    return true;
}

bool ResponseParser::appendBody(QByteArrayView piece)
{
    // Counted before the piece is passed on, so a piece that crosses the limit reaches neither the
    // sink nor m_body. With a sink set, m_body is not filled.
    m_bodyBytes += piece.size();
    if (m_bodyBytes > m_maxBody) {
        fail("body too large");
        return false;
    }
    if (m_sink)
        m_sink(piece);
    else
        m_body.append(piece);
    return true;
}

// Returns how many bytes were taken. Bytes after the end of a reply are left to the caller, and a
// reply already done or failed takes none.
qsizetype ResponseParser::feed(QByteArrayView bytes)
{
    if (m_state != State::Incomplete)
        return 0;
    if (!bytes.isEmpty())
        m_receivedAny = true;

    qsizetype pos = 0;
    QByteArrayView line;
    while (pos < bytes.size() && m_state == State::Incomplete) {
        switch (m_phase) {
        case Phase::StatusLine:
            if (!takeLine(bytes, pos, &line))
                break;
            if (line.isEmpty())
                break;  // stray blank lines before the status line are tolerated
            if (!parseStatusLine(line))
                fail("unreadable status line");
            else
                m_phase = Phase::Headers;
            break;
        case Phase::Headers:
            if (!takeLine(bytes, pos, &line))
                break;
            if (line.isEmpty())
                headersComplete();
            else if (!addHeaderLine(line))
                fail("bad header line");
            break;
        case Phase::BodyLength:
        case Phase::ChunkData: {
            // Takes no more than the body or chunk still needs: with 10 bytes missing and 4 at
            // hand it takes 4 and waits for 6.
            const qsizetype take = qsizetype(std::min<qint64>(m_remaining, bytes.size() - pos));
            if (!appendBody(bytes.sliced(pos, take)))
                break;
            pos += take;
            m_remaining -= take;
            if (m_remaining == 0) {
                if (m_phase == Phase::BodyLength)
                    finish();
                else
                    m_phase = Phase::ChunkDataEnd;
            }
            break;
        }
        case Phase::BodyUntilClose:
            if (!appendBody(bytes.sliced(pos)))
                break;
            pos = bytes.size();
            break;
        case Phase::ChunkSize:
            if (!takeLine(bytes, pos, &line))
                break;
            // The new chunk is held against the room that is left, so an oversized one fails
            // before its data arrives. Subtracting avoids a sum that could overflow.
            if (!parseChunkSize(line)) {
                fail("bad chunk size");
            } else if (m_remaining > m_maxBody - m_bodyBytes) {
                fail("body too large");
            } else {
                // A chunk of size 0 is the last one and carries no data; only trailer lines follow
                // it.
                m_phase = m_remaining == 0 ? Phase::Trailers : Phase::ChunkData;
                // Each chunk gets a fresh line budget, or a long reply in many small chunks would
                // run into the header limit.
                m_headerBytes = 0;
            }
            break;
        case Phase::ChunkDataEnd:
            if (!takeLine(bytes, pos, &line))
                break;
            // The line end after the data is not part of the chunk's size, so only an empty line
            // may stand here.
            if (!line.isEmpty()) {
                fail("chunk not followed by a line end");
            } else {
                m_phase = Phase::ChunkSize;
                m_headerBytes = 0;
            }
            break;
        case Phase::Trailers:
            if (!takeLine(bytes, pos, &line))
                break;
            // Trailer lines are read and dropped without reaching m_headers; the empty line ends
            // the reply.
            if (line.isEmpty())
                finish();
            break;
        case Phase::Finished:
            return pos;
        }
    }
    return pos;
}

ResponseParser::State ResponseParser::feedEof()
{
    if (m_state != State::Incomplete)
        return m_state;
    // Closing is a regular end only for a body without a stated length. A body 6 bytes short of
    // its length, or chunks without the final 0, make the reply an error.
    if (m_phase == Phase::BodyUntilClose)
        finish();
    else
        fail(m_receivedAny ? "connection closed before the reply was complete" : "connection closed without a reply");
    return m_state;
}
