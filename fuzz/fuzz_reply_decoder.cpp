// The reply decoder must never crash or read past its input, must give at most one character
// per byte, must give the same text however the body is cut into pieces (in steps or as the
// input's own bytes choose), and on well-formed UTF-8 must agree with Qt's decoder followed by
// the round trip through the code page.

#include "base/LocalText.h"
#include "service/TextUtil.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray data(reinterpret_cast<const char *>(bytes), qsizetype(size));
    const QString decoded = DecodeReply(data);
    if (decoded.size() > data.size())
        abort();
    if (size > 0) {
        int steps = 0;
        const QString stepped = DecodeReply(data, 1 + bytes[0] % 7, [&steps] { ++steps; });
        if (stepped != decoded)
            abort();
        // Pieces of irregular length, as a chunked body or the network delivers them.
        ReplyDecoder decoder;
        for (qsizetype pos = 0, k = 0; pos < data.size(); ++k) {
            const qsizetype n = std::min<qsizetype>(1 + bytes[k % size] % 5, data.size() - pos);
            decoder.feed(QByteArrayView(data).sliced(pos, n));
            pos += n;
        }
        if (decoder.finish() != decoded)
            abort();
    }

    const QString reference = QString::fromUtf8(data);
    bool plain = reference.toUtf8() == data;  // well-formed, shortest forms only
    for (const QChar c : reference)
        plain = plain && !c.isSurrogate();
    if (plain && decoded != LocalText::normalize(reference))
        abort();
    // Each valid four-byte sequence is exactly one default character.
    if (!plain && reference.toUtf8() == data) {
        QString expected;
        for (qsizetype i = 0; i < reference.size(); ++i) {
            if (reference.at(i).isHighSurrogate()) {
                expected += LocalText::defaultChar();
                ++i;
            } else {
                expected += LocalText::normalize(QString(reference.at(i)));
            }
        }
        if (decoded != expected)
            abort();
    }
    return 0;
}
