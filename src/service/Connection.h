#pragma once
// The socket side of one FetchText call: connect (with its limit; for https the TLS handshake
// with the peer's certificate checked against the system's store is part of connecting, and has
// a limit of its own besides), send, feed the response parser, decode the body as it arrives,
// follow redirects (over the open connection when the server keeps it open; never from https
// to http), and close after success. A failure leaves the connection as the
// exchange left it, so an error reply on a persistent connection lets the next call reuse it.
// A request is written once: one met by a closed connection fails, it is never sent again.

#include "service/RequestWriter.h"
#include "service/ResponseParser.h"
#include "service/TextUtil.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

class CookieStore;
class QSslError;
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
    void setHandshakeTimeout(int ms) { m_handshakeTimeout = ms; }
    void setReadTimeout(int ms) { m_readTimeout = ms; }
    void setExchangeTimeout(int ms) { m_exchangeTimeout = ms; }
    void setMaxBodyBytes(qint64 bytes) { m_parser.setMaxBodyBytes(bytes); }

    // Starts the exchange for one call. finished() follows exactly once, possibly before
    // start() returns (an address that cannot be requested).
    // `raw`: the body is kept as received (takeBytes) instead of decoded into text.
    void start(const QString &address, bool raw = false);
    bool active() const { return m_state != State::Idle; }
    // Ends the exchange under way at once without finished(): the socket is closed, so nothing
    // of the abandoned reply can be read as the next call's.
    void cancel();

    bool succeeded() const { return m_succeeded; }
    QString takeText() { return std::exchange(m_text, QString()); }
    QByteArray takeBytes() { return std::exchange(m_bytes, QByteArray()); }
    // The address the call ended at: the one asked for, or the last redirect's.
    QString finalAddress() const { return m_address; }
    QString errorText() const { return m_error; }

signals:
    void finished();

private:
    enum class Body { Unknown, Decode, Drop };

    // Where the exchange of the call stands.
    //   Idle       -> Preparing  start()
    //   Preparing  -> Connecting  a new connection is opened for the request
    //   Preparing  -> Awaiting    the request is written into the open connection
    //   Connecting -> Awaiting    connected (for https: the handshake done), the request written
    //   Awaiting   -> Preparing   a complete reply, taken apart (a redirect is followed from here)
    //   Connecting, Awaiting -> Preparing  the socket closed for the next request
    //   any        -> Idle        succeeded, failed (finished() emitted) or cancelled
    enum class State {
        Idle,        // no call: before the first, after finished() or cancel()
        Preparing,   // the call's address or a redirect's taken apart, no socket step waited on
        Connecting,  // the socket connecting, the TLS handshake included
        Awaiting,    // the request written, its reply being read
    };

    void sendRequest();
    // No time limit of the exchange runs any more.
    void stopTimers();
    bool canReuse();
    void sendLater();
    void writeRequest();
    void newSocket(bool tls);
    void onConnected();
    void onEncrypted();
    void onSslErrors(const QList<QSslError> &errors);
    void onReadyRead();
    void pump();
    void onBody(QByteArrayView piece);
    void replyComplete();
    void onSocketError();
    void onEndOfStream();
    void onConnectTimeout();
    void onHandshakeTimeout();
    void onReadTimeout();
    void onExchangeTimeout();
    void handleResponse();
    void succeed(QString text);
    void fail(const QString &why, bool dropConnection);
    void finish();
    void closeSocket();

    CookieStore *m_cookies;
    QTcpSocket *m_socket = nullptr;  // a QSslSocket for https
    QTimer m_connectTimer;
    QTimer m_handshakeTimer;
    QTimer m_readTimer;
    QTimer m_exchangeTimer;
    int m_connectTimeout = 120000;
    int m_handshakeTimeout = 30000;
    int m_readTimeout = 60000;
    int m_exchangeTimeout = 120000;
    ResponseParser m_parser;
    ReplyDecoder m_decoder;
    Body m_body = Body::Unknown;

    State m_state = State::Idle;
    bool m_extraBytes = false;
    bool m_pumpPosted = false;
    bool m_probing = false;
    QString m_address;
    RequestTarget m_target;
    int m_requests = 0;

    // What the socket is connected to (scheme, host and port), whether the server lets it carry
    // another request, and whether the server has closed it (or it failed) with bytes perhaps
    // still to be read.
    bool m_connectedTls = false;
    QString m_connectedHost;
    quint16 m_connectedPort = 0;
    bool m_reusable = false;
    bool m_eof = false;
    QString m_socketError;
    QString m_certificateError;  // why the TLS peer's certificate was refused

    bool m_succeeded = false;
    bool m_raw = false;
    QString m_text;
    QByteArray m_bytes;
    QString m_error;
};
