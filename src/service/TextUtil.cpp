#include "service/TextUtil.h"

#include "core/LocalText.h"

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

// Decodes the sequences that start before `limit` (the last one may run on up to `end`).
// Returns false on a malformed or cut-off sequence.
bool decodeRange(const unsigned char *&p, const unsigned char *limit, const unsigned char *end, char16_t *&o,
                 const char16_t *table, char16_t unknown)
{
    const auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    while (p < limit) {
        const unsigned char b = *p;
        if (b < 0x80) {
            *o++ = table[b];
            ++p;
            continue;
        }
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

QString DecodeReply(QByteArrayView utf8, qsizetype step, const std::function<void()> &between)
{
    const char16_t *table = LocalText::roundTripTable();
    const char16_t unknown = LocalText::defaultChar().unicode();
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    if (step <= 0)
        step = utf8.size();

    QString out(utf8.size(), Qt::Uninitialized);  // never more characters than bytes
    char16_t *const start = reinterpret_cast<char16_t *>(out.data());
    char16_t *o = start;
    for (bool first = true; p < end; first = false) {
        if (!first && between)
            between();
        if (!decodeRange(p, end - p > step ? p + step : end, end, o, table, unknown))
            return QString();
    }
    out.truncate(o - start);
    return out;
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
