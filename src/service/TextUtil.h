#pragma once
// Text utilities shared by every request and every reply.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

// The UTF-8 bytes of a local text: the text as the code page holds it, each 16-bit character
// then written as one, two or three bytes.
QByteArray Utf8Form(const QString &localText);

// Form-style percent encoding of one query value: A-Z a-z 0-9 and ! $ ' ( ) * - . @ _ copied,
// the space as "+", every other byte as "%XX" in upper-case hex.
QString UrlEncodeValue(const QByteArray &bytes);

// Splits at every occurrence of the one-character separator; n separators give n + 1 pieces,
// nothing trimmed, empty pieces kept.
QStringList SplitText(const QString &text, QChar separator);

// A reply body (UTF-8) as local text. A lead byte with bit 0x20 set starts a three-byte
// sequence, any other byte of 0x80 or above a two-byte one; a well-formed four-byte sequence
// is one character (which no double-byte code page holds, so it shows as the default
// character). A bad continuation byte or a sequence cut off by the end empties the whole
// reply; that is not a failure.
QString DecodeReply(QByteArrayView utf8);
// The same in steps of about `step` bytes, calling `between` after each step but the last.
QString DecodeReply(QByteArrayView utf8, qsizetype step, const std::function<void()> &between);

// DecodeReply for a body that arrives in pieces, so that the whole body is never held next
// to its text: feed() each piece as it comes (a sequence may be cut anywhere), finish() at
// the end. The result equals DecodeReply of all pieces joined.
class ReplyDecoder
{
public:
    void feed(QByteArrayView piece);
    QString finish();

private:
    bool decode(QByteArrayView bytes, bool last, qsizetype *used);

    QString m_text;
    qsizetype m_length = 0;  // characters written into m_text
    char m_carry[3] = {};    // the start of a sequence cut by the end of a piece
    int m_carried = 0;
    bool m_bad = false;
};

// The one failure report of every request.
QString NetworkFailureMessage();
QString NetworkFailureCaption();
