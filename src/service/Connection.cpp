#include "service/Connection.h"

#include "base/LocalText.h"
#include "service/CookieStore.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>

namespace {

// Received bytes are parsed and decoded this many at a time, and for at most this long before
// the event loop gets its turn again, however the reply is cut into pieces or chunks.
constexpr qint64 ReadSlice = 16 * 1024;
constexpr qint64 PumpBudgetMs = 10;
// What the socket may hold unread; beyond it the kernel's window holds the sender back.
constexpr qint64 SocketBufferBytes = 256 * 1024;

} // namespace

Connection::Connection(CookieStore *cookies, QObject *parent)
    : QObject(parent), m_cookies(cookies)
{
    m_connectTimer.setSingleShot(true);
    m_handshakeTimer.setSingleShot(true);
    m_readTimer.setSingleShot(true);
    m_exchangeTimer.setSingleShot(true);
    m_parser.setBodySink([this](QByteArrayView piece) { onBody(piece); });
    connect(&m_connectTimer, &QTimer::timeout, this, &Connection::onConnectTimeout);
    connect(&m_handshakeTimer, &QTimer::timeout, this, &Connection::onHandshakeTimeout);
    connect(&m_readTimer, &QTimer::timeout, this, &Connection::onReadTimeout);
    connect(&m_exchangeTimer, &QTimer::timeout, this, &Connection::onExchangeTimeout);
    newSocket(false);
}

Connection::~Connection()
{
    m_state = State::Idle;
    m_socket->disconnect(this);
}

void Connection::newSocket(bool tls)
{
    // A plain socket serves one plain connection after another, as it always has. A TLS
    // connection gets a socket of its own, so that nothing of an earlier peer's session or
    // verification carries over. The old one may be inside one of its own signals.
    if (m_socket && !tls && !qobject_cast<QSslSocket *>(m_socket))
        return;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    QSslSocket *secure = tls ? new QSslSocket(this) : nullptr;
    m_socket = secure ? secure : new QTcpSocket(this);
    // Direct connections only, whatever the system's proxy settings say.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setReadBufferSize(SocketBufferBytes);
    connect(m_socket, &QTcpSocket::connected, this, &Connection::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &Connection::onEndOfStream);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &Connection::onSocketError);
    if (secure) {
        // The peer must prove its name with a certificate the system's store trusts.
        secure->setPeerVerifyMode(QSslSocket::VerifyPeer);
        connect(secure, &QSslSocket::encrypted, this, &Connection::onEncrypted);
        connect(secure, &QSslSocket::sslErrors, this, &Connection::onSslErrors);
    }
}

void Connection::start(const QString &address, bool raw)
{
    m_state = State::Preparing;
    m_succeeded = false;
    m_raw = raw;
    m_text.clear();
    m_bytes.clear();
    m_error.clear();
    m_requests = 0;
    m_address = address;
    if (!RequestWriter::parseAddress(address, &m_target)) {
        fail(QStringLiteral("not an http or https address"), false);
        return;
    }
    sendRequest();
}

void Connection::sendRequest()
{
    m_parser.reset();
    m_decoder = ReplyDecoder();
    m_body = Body::Unknown;
    m_extraBytes = false;
    ++m_requests;

    if (canReuse()) {
        writeRequest();
        return;
    }
    closeSocket();

    // The first IPv4 address of the host. The lookup itself does not service the window.
    QHostAddress address;
    if (!address.setAddress(m_target.host)) {
        const QHostInfo info = QHostInfo::fromName(m_target.host);
        for (const QHostAddress &candidate : info.addresses()) {
            if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                address = candidate;
                break;
            }
        }
    }
    if (address.protocol() != QAbstractSocket::IPv4Protocol) {
        fail(QStringLiteral("host not found: %1").arg(m_target.host), false);
        return;
    }
    // An https address is never served in the clear.
    if (m_target.tls && !QSslSocket::supportsSsl()) {
        fail(QStringLiteral("TLS is not available on this system"), false);
        return;
    }
    newSocket(m_target.tls);
    m_connectedTls = m_target.tls;
    m_connectedHost = m_target.host;
    m_connectedPort = m_target.port;
    m_eof = false;
    m_socketError.clear();
    m_certificateError.clear();
    m_state = State::Connecting;
    m_connectTimer.start(m_connectTimeout);
    if (m_target.tls) {
        // Connected to the address looked up above; the certificate must name the host as
        // the address spells it (also sent as the server name).
        static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(address.toString(), m_target.port, m_target.host);
    } else {
        m_socket->connectToHost(address, m_target.port);
    }
}

bool Connection::canReuse()
{
    if (!m_reusable || m_socket->state() != QAbstractSocket::ConnectedState || m_connectedTls != m_target.tls
        || m_connectedPort != m_target.port || m_connectedHost.compare(m_target.host, Qt::CaseInsensitive) != 0)
        return false;
    // The server may have closed the idle connection with the news still waiting unread:
    // look now, so that no request goes into a connection that is already gone.
    m_probing = true;
    m_socket->waitForReadyRead(0);
    m_probing = false;
    return m_reusable && m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0;
}

void Connection::sendLater()
{
    // Called from the socket's own signals, which is no place to reconnect it.
    QMetaObject::invokeMethod(this, [this] {
        if (m_state != State::Idle)
            sendRequest();
    }, Qt::QueuedConnection);
}

void Connection::writeRequest()
{
    const QByteArray request =
        RequestWriter::write(m_target, m_cookies->cookieValueFor(m_target.host, m_target.path, m_target.tls));
    m_state = State::Awaiting;
    m_readTimer.start(m_readTimeout);
    m_exchangeTimer.start(m_exchangeTimeout);
    if (m_socket->write(request) != request.size())
        fail(QStringLiteral("could not send the request"), true);
}

void Connection::onConnected()
{
    if (m_state != State::Connecting)
        return;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_connectedTls) {
        // The handshake follows; the request waits for encrypted(). A server that stalls or
        // trickles it is given this long, and the connect limit still runs meanwhile.
        m_handshakeTimer.start(m_handshakeTimeout);
        return;
    }
    m_connectTimer.stop();
    writeRequest();
}

void Connection::onEncrypted()
{
    if (m_state != State::Connecting)
        return;
    m_connectTimer.stop();
    m_handshakeTimer.stop();
    writeRequest();
}

void Connection::onSslErrors(const QList<QSslError> &errors)
{
    // Nothing is ignored: the handshake fails after this, and the socket reports it.
    QStringList texts;
    for (const QSslError &error : errors)
        texts.append(error.errorString());
    m_certificateError = texts.join(QStringLiteral("; "));
}

void Connection::onReadyRead()
{
    if (m_state != State::Awaiting)
        return;  // data on an idle connection stays unread, which keeps it from being reused
    m_readTimer.start(m_readTimeout);
    pump();
}

void Connection::pump()
{
    m_pumpPosted = false;
    QElapsedTimer clock;
    clock.start();
    while (m_state == State::Awaiting) {
        const qint64 available = m_socket->bytesAvailable();
        if (available > 0) {
            if (clock.elapsed() >= PumpBudgetMs) {
                // Let the window have its turn; the rest waits in the socket.
                if (!m_pumpPosted) {
                    m_pumpPosted = true;
                    QMetaObject::invokeMethod(this, &Connection::pump, Qt::QueuedConnection);
                }
                return;
            }
            // readAll() for the last piece also lets the socket read on once its buffer was full.
            const QByteArray data = available > ReadSlice ? m_socket->read(ReadSlice) : m_socket->readAll();
            const qsizetype used = m_parser.feed(data);
            if (m_parser.state() == ResponseParser::State::Error) {
                fail(QString::fromLatin1(m_parser.errorText()), true);
            } else if (m_parser.state() == ResponseParser::State::Done) {
                m_extraBytes = used < data.size() || m_socket->bytesAvailable() > 0;
                replyComplete();
            }
        } else if (m_eof) {
            // Everything the server sent is read: the stream's end decides what is incomplete.
            if (!m_socketError.isEmpty())
                fail(m_socketError, true);
            else if (m_parser.feedEof() == ResponseParser::State::Done)
                replyComplete();
            else
                fail(QString::fromLatin1(m_parser.errorText()), true);
        } else {
            return;
        }
    }
}

void Connection::onBody(QByteArrayView piece)
{
    // Only the body of the reply that ends the call is wanted; redirect and error bodies are
    // dropped as they arrive.
    if (m_body == Body::Unknown) {
        const int status = m_parser.status();
        m_body = status >= 200 && status <= 299 && m_parser.header("Location").isEmpty() ? Body::Decode : Body::Drop;
    }
    if (m_body == Body::Decode) {
        if (m_raw)
            m_bytes.append(piece.data(), piece.size());
        else
            m_decoder.feed(piece);
    }
}

void Connection::replyComplete()
{
    m_state = State::Preparing;
    m_readTimer.stop();
    m_exchangeTimer.stop();
    handleResponse();
}

void Connection::onSocketError()
{
    const auto error = m_socket->error();
    if (error == QAbstractSocket::SocketTimeoutError && m_probing)
        return;  // the idle connection had nothing to say
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onEndOfStream();
        return;
    }
    m_reusable = false;
    if (m_state == State::Connecting) {
        if (!m_certificateError.isEmpty())
            fail(QStringLiteral("the service's certificate was not accepted: %1").arg(m_certificateError), true);
        else
            fail(m_socket->errorString(), true);
    } else if (m_state == State::Awaiting) {
        // A reply already complete in what was received still counts; anything short fails.
        m_socketError = m_socket->errorString();
        m_eof = true;
        pump();
    }
}

void Connection::onEndOfStream()
{
    m_reusable = false;
    m_eof = true;
    if (m_state == State::Connecting) {
        // Closed by the server during the TLS handshake.
        fail(QStringLiteral("the connection was closed before TLS was set up"), true);
        return;
    }
    if (m_state == State::Awaiting)
        pump();
}

void Connection::onConnectTimeout()
{
    if (m_state == State::Connecting)
        fail(QStringLiteral("no connection within the time limit"), true);
}

void Connection::onHandshakeTimeout()
{
    if (m_state == State::Connecting)
        fail(QStringLiteral("no TLS handshake within the time limit"), true);
}

void Connection::onReadTimeout()
{
    if (m_state == State::Awaiting)
        fail(QStringLiteral("no reply data within the time limit"), true);
}

void Connection::onExchangeTimeout()
{
    if (m_state == State::Awaiting)
        fail(QStringLiteral("no complete reply within the time limit"), true);
}

void Connection::handleResponse()
{
    m_reusable = m_parser.keepAlive() && !m_extraBytes && !m_eof
        && m_socket->state() == QAbstractSocket::ConnectedState;

    for (const auto &h : m_parser.headers()) {
        if (h.first.compare("Set-Cookie", Qt::CaseInsensitive) == 0
            || h.first.compare("Set-Cookie2", Qt::CaseInsensitive) == 0)
            m_cookies->setFromHeader(h.second, m_target.host, m_target.path, m_target.tls);
    }

    const int status = m_parser.status();
    const QByteArray location = m_parser.header("Location");
    if (!location.isEmpty() || (status >= 300 && status <= 399 && status != 304)) {
        if (location.isEmpty()) {
            fail(QStringLiteral("redirect (%1) without a Location").arg(status), false);
            return;
        }
        if (m_requests >= MaxRequests) {
            succeed(QString());
            return;
        }
        const QString next = RequestWriter::resolve(m_address, LocalText::decode(location));
        RequestTarget target;
        if (!RequestWriter::parseAddress(next, &target)) {
            fail(QStringLiteral("redirect to an address that cannot be requested"), false);
            return;
        }
        // What went over TLS never continues in the clear: the address may carry a password.
        if (m_target.tls && !target.tls) {
            fail(QStringLiteral("redirect from https to http refused"), false);
            return;
        }
        m_address = next;
        m_target = target;
        if (canReuse())
            sendRequest();
        else
            sendLater();
        return;
    }
    if (status >= 200 && status <= 299)
        succeed(m_decoder.finish());
    else
        fail(QStringLiteral("HTTP status %1").arg(status), false);
}

void Connection::succeed(QString text)
{
    m_text = std::move(text);
    m_succeeded = true;
    closeSocket();
    finish();
}

void Connection::fail(const QString &why, bool dropConnection)
{
    m_error = why;
    m_succeeded = false;
    if (dropConnection)
        closeSocket();
    finish();
}

void Connection::finish()
{
    m_state = State::Idle;
    stopTimers();
    emit finished();
}

void Connection::cancel()
{
    if (m_state == State::Idle)
        return;
    m_state = State::Idle;
    stopTimers();
    closeSocket();
}

void Connection::stopTimers()
{
    m_connectTimer.stop();
    m_handshakeTimer.stop();
    m_readTimer.stop();
    m_exchangeTimer.stop();
}

void Connection::closeSocket()
{
    // No socket step is waited on any more; a call under way goes on to its next request or
    // its end.
    if (m_state == State::Connecting || m_state == State::Awaiting)
        m_state = State::Preparing;
    m_reusable = false;
    m_handshakeTimer.stop();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
}
