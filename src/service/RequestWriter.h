#pragma once
// Service address -> the exact bytes of the GET request that goes on the wire.

#include <QByteArray>
#include <QString>

struct RequestTarget
{
    bool tls = false;   // "https": the same request bytes, inside TLS
    QString host;       // as the address spells it
    quint16 port = 80;  // 80 for http and 443 for https when the address names none
    QString path;       // begins with "/"
    QString query;      // from the "?" on, cut before the first "#"; may be empty
};

namespace RequestWriter {

// Takes an address apart: every "\" becomes "/", then scheme "://" host [":" port] path
// [query]. Only "http" and "https" are accepted; a host with user-info ("user:pw@"), a blank or a control
// character is refused. Returns false for anything that cannot be requested.
bool parseAddress(const QString &address, RequestTarget *target);

// A "Location" value taken relative to the address of the request it answers: absolute
// ("http://h/p", "https://h/p"), scheme-relative ("//h/p", in the scheme of the base),
// absolute path ("/p"), query only ("?q") or a path relative to the directory of the base ("p").
QString resolve(const QString &baseAddress, const QString &location);

// "host" or "host:port" when the port is not the scheme's own (80, or 443 for https).
QString hostHeader(const RequestTarget &target);

// The request: request line, Content-Type, Host, Accept, User-Agent, Cookie (only when
// cookieValue is not empty), the empty line. Texts go out in the local code page, unchanged,
// except that in the request target every byte below 0x21 and 0x7F is written as "%XX"
// (upper-case hex), so a blank or a line break in a value cannot break the request line.
QByteArray write(const RequestTarget &target, const QByteArray &cookieValue);

} // namespace RequestWriter
