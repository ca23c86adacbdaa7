#include "service/Connection.h"

#include "core/LocalText.h"
#include "service/CookieStore.h"

#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>

Connection::Connection(CookieStore *cookies, QObject *parent)
    : QObject(parent), m_cookies(cookies), m_socket(new QTcpSocket(this))
{
    // Direct connections only, whatever the system's proxy settings say.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_connectTimer.setSingleShot(true);
    m_readTimer.setSingleShot(true);
    connect(m_socket, &QTcpSocket::connected, this, &Connection::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &Connection::onEndOfStream);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &Connection::onSocketError);
    connect(&m_connectTimer, &QTimer::timeout, this, &Connection::onConnectTimeout);
    connect(&m_readTimer, &QTimer::timeout, this, &Connection::onReadTimeout);
}

Connection::~Connection()
{
    m_active = false;
    m_socket->disconnect(this);
}

void Connection::start(const QString &address)
{
    m_active = true;
    m_succeeded = false;
    m_body.clear();
    m_error.clear();
    m_requests = 0;
    m_address = address;
    if (!RequestWriter::parseAddress(address, &m_target)) {
        fail(QStringLiteral("not an http address"), false);
        return;
    }
    sendRequest(true);
}

void Connection::sendRequest(bool newRequest)
{
    m_parser.reset();
    m_extraBytes = false;
    if (newRequest) {
        ++m_requests;
        m_retriedStale = false;
    }

    if (canReuse()) {
        m_reused = true;
        writeRequest();
        return;
    }
    m_reused = false;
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
    m_connectedHost = m_target.host;
    m_connectedPort = m_target.port;
    m_connecting = true;
    m_connectTimer.start(m_connectTimeout);
    m_socket->connectToHost(address, m_target.port);
}

bool Connection::canReuse() const
{
    return m_reusable && m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0
        && m_connectedPort == m_target.port && m_connectedHost.compare(m_target.host, Qt::CaseInsensitive) == 0;
}

void Connection::sendLater(bool newRequest)
{
    // Called from the socket's own signals, which is no place to reconnect it.
    QMetaObject::invokeMethod(this, [this, newRequest] {
        if (m_active)
            sendRequest(newRequest);
    }, Qt::QueuedConnection);
}

void Connection::writeRequest()
{
    const QByteArray request =
        RequestWriter::write(m_target, m_cookies->cookieValueFor(m_target.host, m_target.path));
    m_awaitingReply = true;
    m_readTimer.start(m_readTimeout);
    if (m_socket->write(request) != request.size())
        fail(QStringLiteral("could not send the request"), true);
}

void Connection::onConnected()
{
    if (!m_connecting)
        return;
    m_connecting = false;
    m_connectTimer.stop();
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    writeRequest();
}

void Connection::onReadyRead()
{
    if (!m_awaitingReply)
        return;  // data on an idle connection stays unread, which keeps it from being reused
    const QByteArray data = m_socket->readAll();
    if (data.isEmpty())
        return;
    m_readTimer.start(m_readTimeout);
    feedParser(data);
}

void Connection::feedParser(const QByteArray &data)
{
    const qsizetype used = m_parser.feed(data);
    if (m_parser.state() == ResponseParser::State::Error) {
        fail(QString::fromLatin1(m_parser.errorText()), true);
    } else if (m_parser.state() == ResponseParser::State::Done) {
        m_extraBytes = used < data.size();
        replyComplete();
    }
}

void Connection::replyComplete()
{
    m_awaitingReply = false;
    m_readTimer.stop();
    handleResponse();
}

void Connection::onSocketError()
{
    const auto error = m_socket->error();
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onEndOfStream();
        return;
    }
    m_reusable = false;
    if (m_connecting) {
        fail(m_socket->errorString(), true);
    } else if (m_awaitingReply) {
        if (!retryStale())
            fail(m_socket->errorString(), true);
    }
}

void Connection::onEndOfStream()
{
    m_reusable = false;
    if (!m_awaitingReply)
        return;
    const QByteArray rest = m_socket->readAll();
    if (!rest.isEmpty()) {
        feedParser(rest);
        if (!m_awaitingReply)
            return;
    }
    if (retryStale())
        return;
    if (m_parser.feedEof() == ResponseParser::State::Done)
        replyComplete();
    else
        fail(QString::fromLatin1(m_parser.errorText()), true);
}

bool Connection::retryStale()
{
    // A reused connection that the server had already given up on: it answers the request
    // with nothing at all. Send the same request once more over a new connection.
    if (!m_reused || m_parser.receivedAny() || m_retriedStale)
        return false;
    m_retriedStale = true;
    m_awaitingReply = false;
    m_readTimer.stop();
    sendLater(false);
    return true;
}

void Connection::onConnectTimeout()
{
    if (m_connecting)
        fail(QStringLiteral("no connection within the time limit"), true);
}

void Connection::onReadTimeout()
{
    if (m_awaitingReply)
        fail(QStringLiteral("no reply data within the time limit"), true);
}

void Connection::handleResponse()
{
    m_reusable = m_parser.keepAlive() && !m_extraBytes && m_socket->state() == QAbstractSocket::ConnectedState;

    for (const auto &h : m_parser.headers()) {
        if (h.first.compare("Set-Cookie", Qt::CaseInsensitive) == 0
            || h.first.compare("Set-Cookie2", Qt::CaseInsensitive) == 0)
            m_cookies->setFromHeader(h.second, m_target.host, m_target.path);
    }

    const int status = m_parser.status();
    const QByteArray location = m_parser.header("Location");
    if (!location.isEmpty() || (status >= 300 && status <= 399 && status != 304)) {
        if (location.isEmpty()) {
            fail(QStringLiteral("redirect (%1) without a Location").arg(status), false);
            return;
        }
        if (m_requests >= MaxRequests) {
            succeed(QByteArray());
            return;
        }
        m_address = RequestWriter::resolve(m_address, LocalText::decode(location));
        if (!RequestWriter::parseAddress(m_address, &m_target)) {
            fail(QStringLiteral("redirect to an address that cannot be requested"), false);
            return;
        }
        if (canReuse())
            sendRequest(true);
        else
            sendLater(true);
        return;
    }
    if (status >= 200 && status <= 299)
        succeed(m_parser.takeBody());
    else
        fail(QStringLiteral("HTTP status %1").arg(status), false);
}

void Connection::succeed(QByteArray body)
{
    m_body = std::move(body);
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
    m_active = false;
    m_awaitingReply = false;
    m_connecting = false;
    m_connectTimer.stop();
    m_readTimer.stop();
    emit finished();
}

void Connection::closeSocket()
{
    m_awaitingReply = false;
    m_connecting = false;
    m_reusable = false;
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
}
