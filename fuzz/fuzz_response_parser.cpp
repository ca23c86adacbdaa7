// The response parser must never crash, and must reach the same verdict, status and body
// however the bytes are cut into pieces, whether it keeps the body or hands it to a sink as
// it arrives, and a body limit must refuse exactly the bodies longer than it. The first two
// input bytes choose the cuts and the limit.

#include "service/ResponseParser.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct Outcome
{
    ResponseParser::State state;
    int status;
    QByteArray body;
    bool keepAlive;
};

Outcome run(QByteArrayView data, size_t step, bool eof, bool sink = false, qint64 limit = 0)
{
    ResponseParser parser;
    QByteArray sunk;
    if (sink) {
        parser.setBodySink([&](QByteArrayView piece) {
            if (!parser.hasHeaders() || parser.state() != ResponseParser::State::Incomplete)
                abort();  // body bytes only ever follow the final reply's headers
            sunk.append(piece);
        });
    }
    if (limit > 0)
        parser.setMaxBodyBytes(limit);
    for (qsizetype pos = 0; pos < data.size() && parser.state() == ResponseParser::State::Incomplete;) {
        const qsizetype n = std::min<qsizetype>(qsizetype(step), data.size() - pos);
        const qsizetype used = parser.feed(data.sliced(pos, n));
        if (used < 0 || used > n)
            abort();
        if (used < n && parser.state() == ResponseParser::State::Incomplete)
            abort();  // only a finished reply leaves bytes unconsumed
        pos += n;
    }
    if (eof)
        parser.feedEof();
    const bool done = parser.state() == ResponseParser::State::Done;
    if (sink && !parser.body().isEmpty())
        abort();
    return {parser.state(), done ? parser.status() : 0, done ? (sink ? sunk : parser.body()) : QByteArray(),
            done && parser.keepAlive()};
}

bool same(const Outcome &a, const Outcome &b)
{
    return a.state == b.state && a.status == b.status && a.body == b.body && a.keepAlive == b.keepAlive;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 2)
        return 0;
    const size_t stepA = 1 + bytes[0] % 64;
    const size_t stepB = 1 + bytes[1] * 97;
    const QByteArrayView data(reinterpret_cast<const char *>(bytes + 2), qsizetype(size - 2));
    const bool eof = bytes[0] & 0x80;

    const Outcome whole = run(data, size, eof);
    if (!same(run(data, stepA, eof), whole) || !same(run(data, stepB, eof), whole)
        || !same(run(data, stepA, eof, true), whole))
        abort();
    if (whole.state == ResponseParser::State::Done && whole.body.size() > data.size())
        abort();

    if (eof && whole.state == ResponseParser::State::Done) {
        const qint64 limit = 1 + bytes[1] % 64;
        const Outcome limited = run(data, stepA, eof, bytes[0] & 0x40, limit);
        if (whole.body.size() > limit ? limited.state != ResponseParser::State::Error : !same(limited, whole))
            abort();
    }
    return 0;
}
