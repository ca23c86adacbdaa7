#pragma once
// A loopback HTTP server for transport tests, in the manner of curl's test server: each step
// of the script is the raw reply bytes to send for the next request that arrives, and every
// request is recorded byte for byte. Runs in the test's own thread; FetchText's nested event
// loop serves it. With useTls() every connection is TLS, and the script and the record are
// the bytes inside it.

#include "TestCertificates.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>

#include <functional>

class QTcpSocket;

class ScriptedServer : public QObject
{
    Q_OBJECT
public:
    enum class After {
        Close,     // the server closes the connection once the reply is written
        KeepOpen,  // the connection stays open for another request
    };
    struct Step
    {
        QByteArray reply;           // raw bytes; empty with KeepOpen: never answer; empty with
                                    // Close: drop the request unanswered
        After after = After::Close;
        bool held = false;          // not sent until release()
    };

    explicit ScriptedServer(QObject *parent = nullptr);
    ~ScriptedServer() override;

    quint16 port() const;
    QString base() const;  // "http://127.0.0.1:PORT", "https://127.0.0.1:PORT" with TLS

    // Connections accepted from now on are TLS, with this certificate and key.
    void useTls(const QSslCertificate &certificate, const QSslKey &key);
    void useTls(const TestCertificates::Identity &identity) { useTls(identity.certificate, identity.key); }

    void addStep(const Step &step);
    void addReply(const QByteArray &reply, After after = After::Close) { addStep({reply, after, false}); }
    // Answers requests once the script is used up; without it such requests get no answer.
    void setFallback(std::function<QByteArray(const QByteArray &request)> fallback);
    // Sends the held replies.
    void release();
    // Writes more bytes to every open connection (a reply that trickles in, or bytes an idle
    // connection was never asked for) and hands them to the system at once; false when none
    // is open.
    bool writeToOpenConnections(const QByteArray &bytes);
    // Closes every connection that is open and idle (answered, waiting for another request).
    void closeIdleConnections();

    const QList<QByteArray> &requests() const { return m_requests; }
    // The connection (numbered from 1 in accept order) each request arrived on.
    const QList<int> &requestConnections() const { return m_requestConnections; }
    int connectionCount() const { return m_connectionCount; }
    // "accept N", "encrypted N" (TLS handshake done), "request N", "reply N" (bytes written),
    // "not http N" (bytes that begin no request, such as a TLS handshake, close the
    // connection), "close N" (by the server), "gone N" (closed by the client), in the order
    // they happened.
    const QStringList &log() const { return m_log; }

    // A complete 200 reply with a Content-Length.
    static QByteArray okReply(const QByteArray &body, const QByteArray &extraHeaders = QByteArray());
    // The target ("/path?query") of a recorded request.
    static QByteArray targetOf(const QByteArray &request);

signals:
    // A complete request arrived (its index in requests()); emitted before it is answered.
    // Receivers must not block (start a FetchText from a zero timer, not from here).
    void requestArrived(int index);

private:
    struct Client;
    class Listener;
    void onNewConnection();
    void onReadable(Client *client);
    void answer(Client *client, const Step &step);
    void finishReply(Client *client, After after);

    Listener *m_server;
    QList<Client *> m_clients;
    QList<Step> m_script;
    QList<QPair<Client *, Step>> m_held;
    std::function<QByteArray(const QByteArray &)> m_fallback;
    QList<QByteArray> m_requests;
    QList<int> m_requestConnections;
    QStringList m_log;
    int m_connectionCount = 0;
};
