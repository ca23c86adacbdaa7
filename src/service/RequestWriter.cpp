/*
 * Turns an address into a RequestTarget and a RequestTarget into the bytes of a GET request.
 * parseAddress does the checking, resolve uses it to read the base of a redirect, and hostHeader
 * gives both resolve and write the same spelling of host and port. write does not check the host
 * or the cookie value again, so it depends on what its callers pass in.
 */
#include "service/RequestWriter.h"

#include "base/LocalText.h"

namespace RequestWriter {

namespace {

// Length of the leading "scheme:" part, or -1 when the text has none.
qsizetype schemeLength(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // Covers both a missing colon and one at the very start, where the scheme would be empty.
    if (colon <= 0)
        return -1;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = text.at(i);
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (i > 0 && ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+')
                          || c == QLatin1Char('-') || c == QLatin1Char('.')));
        if (!ok)
            return -1;
    }
    return colon;
}

// Bytes below 0x21 and 0x7F as "%XX"; "%", "+", "&" and bytes of 0x80 and above as they are.
QByteArray escapeTarget(const QByteArray &bytes)
{
    // "%" is left alone so that values already escaped are not escaped twice; a blank, 0x20,
    // becomes "%20".
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x21 || b == 0x7F) {
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 0x0F]);
        } else {
            out.append(c);
        }
    }
    return out;
}

} // namespace

bool parseAddress(const QString &address, RequestTarget *target)
{
    // A backslash is always its own character here; the second byte of a double-byte
    // character that happens to be 0x5C is part of a different character and stays.
    QString text = address;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));

    const qsizetype sep = text.indexOf(QLatin1String("://"));
    if (sep < 0)
        return false;
    const QString scheme = text.left(sep);
    const bool tls = scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (!tls && scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return false;
    const qsizetype hostStart = sep + 3;
    qsizetype hostEnd = hostStart;
    while (hostEnd < text.size() && text.at(hostEnd) != QLatin1Char('/') && text.at(hostEnd) != QLatin1Char('?')
           && text.at(hostEnd) != QLatin1Char('#'))
        ++hostEnd;
    QString host = text.mid(hostStart, hostEnd - hostStart);
    // User-info ("user:pw@host") is never taken for part of the host name, nor is a blank or
    // a control character, which would end up in the Host line.
    for (const QChar c : std::as_const(host)) {
        if (c == QLatin1Char('@') || c.unicode() < 0x21 || c.unicode() == 0x7F)
            return false;
    }
    quint16 port = tls ? 443 : 80;
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QString digits = host.mid(colon + 1);
        // A colon with nothing after it is refused, not read as the default port. toUInt clears ok
        // for a number too large for it, and the range test below keeps the cast to quint16 from
        // cutting digits off.
        bool ok = !digits.isEmpty();
        for (const QChar c : digits)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const uint value = ok ? digits.toUInt(&ok) : 0;
        if (!ok || value == 0 || value > 65535)
            return false;
        port = quint16(value);
        host.truncate(colon);
    }
    if (host.isEmpty())
        return false;

    QString rest = text.mid(hostEnd);
    // The fragment is cut before the "?" is looked for, so a "?" inside the fragment does not
    // start a query.
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        rest.truncate(hash);
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    // The target is written only after the last check, so a refused address leaves it as it was.
    target->tls = tls;
    target->host = host;
    target->port = port;
    target->path = question < 0 ? rest : rest.left(question);
    // The query keeps its "?", which lets write and resolve join path and query without adding
    // one.
    target->query = question < 0 ? QString() : rest.mid(question);
    if (!target->path.startsWith(QLatin1Char('/')))
        target->path.prepend(QLatin1Char('/'));
    return true;
}

QString resolve(const QString &baseAddress, const QString &location)
{
    if (schemeLength(location) > 0)
        return location;
    // If the base cannot be read there is nothing to resolve against, and the location is returned
    // unchanged.
    RequestTarget base;
    if (!parseAddress(baseAddress, &base))
        return location;
    const QString scheme = base.tls ? QStringLiteral("https:") : QStringLiteral("http:");
    const QString origin = scheme + QStringLiteral("//") + hostHeader(base);
    // Tested before the single "/", which would match these locations too and put the old host in
    // front of the new one.
    if (location.startsWith(QLatin1String("//")))
        return scheme + location;
    if (location.startsWith(QLatin1Char('/')))
        return origin + location;
    if (location.startsWith(QLatin1Char('?')))
        return origin + base.path + location;
    if (location.startsWith(QLatin1Char('#')) || location.isEmpty())
        return origin + base.path + base.query;
    // The base path begins with "/", so a slash is always found: "/a/b.aspx" gives "/a/", and the
    // location "c" ends up as "/a/c".
    const QString directory = base.path.left(base.path.lastIndexOf(QLatin1Char('/')) + 1);
    return origin + directory + location;
}

QString hostHeader(const RequestTarget &target)
{
    // The port is compared with that of the target's own scheme, so port 80 is written out for
    // https.
    if (target.port == (target.tls ? 443 : 80))
        return target.host;
    return target.host + QLatin1Char(':') + QString::number(target.port);
}

QByteArray write(const RequestTarget &target, const QByteArray &cookieValue)
{
    QByteArray out;
    out.reserve(256 + target.path.size() + target.query.size() + cookieValue.size());
    out += "GET ";
    // Encoding comes first because the escaping works on the bytes of the local code page, not on
    // characters.
    out += escapeTarget(LocalText::encode(target.path + target.query));
    out += " HTTP/1.1\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n"
           "Host: ";
    out += LocalText::encode(hostHeader(target));
    out += "\r\n"
           "Accept: text/html, */*\r\n"
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (!cookieValue.isEmpty()) {
        out += "Cookie: ";
        // Goes in byte for byte, so it must hold no line break; setFromHeader keeps such cookies
        // out of the store.
        out += cookieValue;
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

} // namespace RequestWriter
