#pragma once
// The socket side of one FetchText call: connect (with its limit), send, feed the response
// parser, follow redirects (over the open connection when the server keeps it open), and
// close after success. A failure leaves the connection as the exchange left it, so an error
// reply on a persistent connection lets the next call reuse it.

#include "service/RequestWriter.h"
#include "service/ResponseParser.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

class CookieStore;
class QTcpSocket;

class Connection : public QObject
{
    Q_OBJECT
public:
    // At most this many requests in one call: 14 redirects are followed, a redirect answering
    // the 15th request ends the call with an empty reply.
    static constexpr int MaxRequests = 15;

    explicit Connection(CookieStore *cookies, QObject *parent = nullptr);
    ~Connection() override;

    void setConnectTimeout(int ms) { m_connectTimeout = ms; }
    void setReadTimeout(int ms) { m_readTimeout = ms; }

    // Starts the exchange for one call. finished() follows exactly once, possibly before
    // start() returns (an address that cannot be requested).
    void start(const QString &address);
    bool active() const { return m_active; }

    bool succeeded() const { return m_succeeded; }
    QByteArray takeBody() { return std::exchange(m_body, QByteArray()); }
    QString errorText() const { return m_error; }

signals:
    void finished();

private:
    void sendRequest(bool newRequest);
    bool canReuse() const;
    void sendLater(bool newRequest);
    void writeRequest();
    void onConnected();
    void onReadyRead();
    void feedParser(const QByteArray &data);
    void replyComplete();
    void onSocketError();
    void onEndOfStream();
    bool retryStale();
    void onConnectTimeout();
    void onReadTimeout();
    void handleResponse();
    void succeed(QByteArray body);
    void fail(const QString &why, bool dropConnection);
    void finish();
    void closeSocket();

    CookieStore *m_cookies;
    QTcpSocket *m_socket;
    QTimer m_connectTimer;
    QTimer m_readTimer;
    int m_connectTimeout = 120000;
    int m_readTimeout = 60000;
    ResponseParser m_parser;

    bool m_active = false;
    bool m_connecting = false;
    bool m_awaitingReply = false;
    bool m_extraBytes = false;
    QString m_address;
    RequestTarget m_target;
    int m_requests = 0;
    bool m_retriedStale = false;

    // What the socket is connected to, and whether the server lets it carry another request.
    QString m_connectedHost;
    quint16 m_connectedPort = 0;
    bool m_reusable = false;
    bool m_reused = false;

    bool m_succeeded = false;
    QByteArray m_body;
    QString m_error;
};
