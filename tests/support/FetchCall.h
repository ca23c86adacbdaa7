#pragma once
// One FetchText call as a value for the transport tests, and the request bytes the client
// must send.

#include "service/HttpClient.h"

#include <QByteArray>
#include <QString>

struct FetchResult
{
    bool ok = false;
    QString text;
    QString error;
};

inline FetchResult fetch(HttpClient &client, const QString &address)
{
    try {
        return {true, client.FetchText(address), QString()};
    } catch (const FetchFailure &failure) {
        return {false, QString(), failure.message()};
    }
}

// The request FetchText must send for a target to host ("127.0.0.1:PORT"), with an optional
// Cookie value; the same bytes over http and inside TLS.
inline QByteArray clientRequest(const QByteArray &target, const QByteArray &host, const QByteArray &cookie = QByteArray())
{
    QByteArray r = "GET " + target + " HTTP/1.1\r\n"
                   "Content-Type: application/x-www-form-urlencoded\r\n"
                   "Host: " + host + "\r\n"
                   "Accept: text/html, */*\r\n"
                   "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (!cookie.isEmpty())
        r += "Cookie: " + cookie + "\r\n";
    return r + "\r\n";
}
