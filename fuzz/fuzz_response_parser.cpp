// The response parser must never crash, and must reach the same verdict, status and body
// however the bytes are cut into pieces. The first two input bytes choose the cuts.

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

Outcome run(QByteArrayView data, size_t step, bool eof)
{
    ResponseParser parser;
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
    return {parser.state(), done ? parser.status() : 0, done ? parser.body() : QByteArray(),
            done && parser.keepAlive()};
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
    const Outcome a = run(data, stepA, eof);
    const Outcome b = run(data, stepB, eof);
    for (const Outcome *o : {&a, &b}) {
        if (o->state != whole.state || o->status != whole.status || o->body != whole.body
            || o->keepAlive != whole.keepAlive)
            abort();
    }
    if (whole.state == ResponseParser::State::Done && whole.body.size() > data.size())
        abort();
    return 0;
}
