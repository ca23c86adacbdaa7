#include "service/TextUtil.h"

#include "base/LocalText.h"

#include <algorithm>

QByteArray Utf8Form(const QString &localText)
{
    // Written by hand rather than with QString::toUtf8: every 16-bit character, a lone
    // surrogate included, becomes its own one-, two- or three-byte form.
    const QString text = LocalText::normalize(localText);
    QByteArray out;
    out.reserve(text.size() * 3);
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c < 0x80) {
            out.append(char(c));
        } else if (c < 0x800) {
            out.append(char(0xC0 | (c >> 6)));
            out.append(char(0x80 | (c & 0x3F)));
        } else {
            out.append(char(0xE0 | (c >> 12)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
            out.append(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

QString UrlEncodeValue(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')
            || b == '!' || b == '$' || b == '\'' || b == '(' || b == ')' || b == '*' || b == '-'
            || b == '.' || b == '@' || b == '_';
        if (plain) {
            out.append(char(b));
        } else if (b == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 0x0F]);
        }
    }
    return QString::fromLatin1(out);
}

QStringList SplitText(const QString &text, QChar separator)
{
    // QString::split keeps empty parts by default and yields n + 1 pieces for n separators.
    // Working on characters, it never cuts a double-byte character at its second byte.
    return text.split(separator);
}

namespace {

// Decodes whole sequences from p on. Unless `last`, stops before a sequence that might still
// run on into bytes not yet here (fewer than four bytes left at a lead byte), so that the
// four-byte test sees what a whole-reply decode sees. Returns false on a malformed or
// cut-off sequence.
bool decodeRange(const unsigned char *&p, const unsigned char *end, bool last, char16_t *&o,
                 const char16_t *table, char16_t unknown)
{
    const auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            *o++ = table[b];
            ++p;
            continue;
        }
        if (!last && end - p < 4)
            return true;
        if (b >= 0xF0 && b <= 0xF4 && end - p >= 4 && cont(p[1]) && cont(p[2]) && cont(p[3])) {
            const char32_t cp = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12)
                | (char32_t(p[2] & 0x3F) << 6) | char32_t(p[3] & 0x3F);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                *o++ = unknown;
                p += 4;
                continue;
            }
        }
        if (b & 0x20) {
            if (end - p < 3 || !cont(p[1]) || !cont(p[2]))
                return false;
            *o++ = table[char16_t((b & 0x3F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F))];
            p += 3;
        } else {
            if (end - p < 2 || !cont(p[1]))
                return false;
            *o++ = table[char16_t((b & 0x3F) << 6 | (p[1] & 0x3F))];
            p += 2;
        }
    }
    return true;
}

} // namespace

bool ReplyDecoder::decode(QByteArrayView bytes, bool last, qsizetype *used)
{
    // Never more characters than bytes. Growing the text geometrically keeps appends cheap;
    // capacity not yet written costs address space only.
    if (m_text.size() < m_length + bytes.size())
        m_text.resize(std::max(m_length + bytes.size(), m_text.size() + m_text.size() / 2));
    const auto *begin = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *p = begin;
    char16_t *const start = reinterpret_cast<char16_t *>(m_text.data());
    char16_t *o = start + m_length;
    const bool ok = decodeRange(p, begin + bytes.size(), last, o, LocalText::roundTripTable(),
                                LocalText::defaultChar().unicode());
    m_length = o - start;
    *used = p - begin;
    return ok;
}

void ReplyDecoder::feed(QByteArrayView piece)
{
    if (m_bad || piece.isEmpty())
        return;
    qsizetype used = 0;
    if (m_carried > 0) {
        // Finish the cut sequence first: it needs at most three more bytes to be decided.
        char joined[6];
        const qsizetype more = std::min<qsizetype>(piece.size(), 6 - m_carried);
        std::copy(m_carry, m_carry + m_carried, joined);
        std::copy(piece.data(), piece.data() + more, joined + m_carried);
        if (!decode(QByteArrayView(joined, m_carried + more), false, &used)) {
            m_bad = true;
            return;
        }
        if (used < m_carried) {
            // Still undecided: the piece was too short to settle it.
            const int left = int(m_carried + more - used);
            std::copy(joined + used, joined + used + left, m_carry);
            m_carried = left;
            return;
        }
        used -= m_carried;
        m_carried = 0;
    }
    const QByteArrayView rest = piece.sliced(used);
    if (!decode(rest, false, &used)) {
        m_bad = true;
        return;
    }
    m_carried = int(rest.size() - used);
    std::copy(rest.data() + used, rest.data() + rest.size(), m_carry);
}

QString ReplyDecoder::finish()
{
    if (!m_bad && m_carried > 0) {
        qsizetype used = 0;
        m_bad = !decode(QByteArrayView(m_carry, m_carried), true, &used);
    }
    if (m_bad)
        return QString();
    m_text.truncate(m_length);
    return std::move(m_text);
}

QString DecodeReply(QByteArrayView utf8, qsizetype step, const std::function<void()> &between)
{
    if (step <= 0)
        step = utf8.size();
    ReplyDecoder decoder;
    for (qsizetype pos = 0; pos < utf8.size(); pos += step) {
        if (pos > 0 && between)
            between();
        decoder.feed(utf8.sliced(pos, std::min(step, utf8.size() - pos)));
    }
    return decoder.finish();
}

QString DecodeReply(QByteArrayView utf8)
{
    return DecodeReply(utf8, 0, {});
}

QString NetworkFailureMessage()
{
    return QStringLiteral("网络连接失败，请检查网络连接是否正常。");
}

QString NetworkFailureCaption()
{
    return QStringLiteral("提示信息");
}
