#pragma once
// One FetchText call waited for, as a value, for tests and benchmarks; and the request bytes
// the client must send.

#include "service/HttpClient.h"

#include <QByteArray>
#include <QEventLoop>
#include <QPointer>
#include <QString>

#include <memory>

using FetchResult = FetchReply;

// Runs an event loop until the call ends. A client destroyed meanwhile (its continuations
// never run) ends the wait with a failure.
inline FetchResult fetch(HttpClient &client, const QString &address, FetchPriority priority = FetchPriority::Buyer)
{
    QEventLoop loop;
    auto result = std::make_shared<FetchResult>();
    auto ended = std::make_shared<bool>(false);
    client.FetchText(address, &loop, [&loop, result, ended](FetchReply reply) {
        *result = std::move(reply);
        *ended = true;
        loop.quit();
    }, priority);
    QPointer<HttpClient> alive(&client);
    QObject::connect(&client, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (!*ended)
        loop.exec();
    if (!*ended)
        result->error = QStringLiteral("the client was closed");
    return *result;
}

// The same, for callers that take the text or an exception.
inline QString fetchText(HttpClient &client, const QString &address)
{
    FetchResult r = fetch(client, address);
    if (!r.ok)
        throw FetchFailure(r.error);
    return r.text;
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
