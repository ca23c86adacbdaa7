#include "ScriptedServer.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

// Accepts plain connections, or TLS ones once it has an identity; a TLS connection is handed
// on at once and its bytes become readable after the handshake.
class ScriptedServer::Listener : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;
    QSslCertificate certificate;
    QSslKey key;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (certificate.isNull()) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->startServerEncryption();
        addPendingConnection(socket);
    }
};

struct ScriptedServer::Client
{
    QTcpSocket *socket = nullptr;
    int number = 0;
    QByteArray buffer;
    bool busy = false;  // a request is being answered (or deliberately left unanswered)
};

ScriptedServer::ScriptedServer(QObject *parent)
    : QObject(parent), m_server(new Listener(this))
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedServer::onNewConnection);
}

ScriptedServer::~ScriptedServer()
{
    for (Client *c : std::as_const(m_clients)) {
        c->socket->disconnect(this);
        delete c;
    }
}

quint16 ScriptedServer::port() const
{
    return m_server->serverPort();
}

QString ScriptedServer::base() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_server->certificate.isNull() ? "http" : "https").arg(port());
}

void ScriptedServer::useTls(const QSslCertificate &certificate, const QSslKey &key)
{
    m_server->certificate = certificate;
    m_server->key = key;
}

void ScriptedServer::addStep(const Step &step)
{
    m_script.append(step);
}

void ScriptedServer::setFallback(std::function<QByteArray(const QByteArray &)> fallback)
{
    m_fallback = std::move(fallback);
}

QByteArray ScriptedServer::okReply(const QByteArray &body, const QByteArray &extraHeaders)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders
        + "\r\n" + body;
}

QByteArray ScriptedServer::targetOf(const QByteArray &request)
{
    const qsizetype start = request.indexOf(' ') + 1;
    const qsizetype end = request.indexOf(" HTTP/", start);
    return start > 0 && end > start ? request.mid(start, end - start) : QByteArray();
}

void ScriptedServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *client = new Client;
        client->socket = socket;
        client->number = ++m_connectionCount;
        // Every write leaves at once, not held back until the client acknowledges the last.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_clients.append(client);
        m_log.append(QStringLiteral("accept %1").arg(client->number));
        connect(socket, &QTcpSocket::readyRead, this, [this, client] { onReadable(client); });
        if (auto *tls = qobject_cast<QSslSocket *>(socket)) {
            connect(tls, &QSslSocket::encrypted, this,
                    [this, client] { m_log.append(QStringLiteral("encrypted %1").arg(client->number)); });
        }
        connect(socket, &QTcpSocket::disconnected, this, [this, client] {
            if (m_clients.removeOne(client)) {
                m_log.append(QStringLiteral("gone %1").arg(client->number));
                client->socket->deleteLater();
                delete client;
            }
        });
        onReadable(client);
    }
}

void ScriptedServer::onReadable(Client *client)
{
    client->buffer += client->socket->readAll();
    // Bytes that cannot begin a request (a TLS handshake, say) close the connection at once,
    // as a plain HTTP server does.
    if (!client->busy && !client->buffer.isEmpty() && static_cast<unsigned char>(client->buffer.at(0)) < 0x20) {
        m_log.append(QStringLiteral("not http %1").arg(client->number));
        finishReply(client, After::Close);
        return;
    }
    // A GET carries no body: a request is complete at its empty line.
    while (!client->busy) {
        const qsizetype end = client->buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray request = client->buffer.left(end + 4);
        client->buffer.remove(0, end + 4);
        m_requests.append(request);
        m_requestConnections.append(client->number);
        m_log.append(QStringLiteral("request %1").arg(client->number));
        client->busy = true;
        emit requestArrived(int(m_requests.size()) - 1);

        Step step;
        if (!m_script.isEmpty())
            step = m_script.takeFirst();
        else if (m_fallback)
            step.reply = m_fallback(request);
        else
            step.after = After::KeepOpen;  // nothing scripted: leave the request unanswered
        if (step.held) {
            m_held.append({client, step});
            return;
        }
        answer(client, step);
        if (!m_clients.contains(client))
            return;  // answered and closed
    }
}

void ScriptedServer::answer(Client *client, const Step &step)
{
    if (step.reply.isEmpty() && step.after == After::KeepOpen)
        return;  // never answered; the client stays busy
    if (!step.reply.isEmpty()) {
        client->socket->write(step.reply);
        m_log.append(QStringLiteral("reply %1").arg(client->number));
    }
    finishReply(client, step.after);
}

void ScriptedServer::finishReply(Client *client, After after)
{
    if (after == After::Close) {
        m_log.append(QStringLiteral("close %1").arg(client->number));
        m_clients.removeOne(client);
        QTcpSocket *socket = client->socket;
        delete client;
        socket->disconnect(this);
        // The socket goes once everything written has left (disconnectFromHost flushes first).
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
        return;
    }
    client->busy = false;
    if (client->buffer.contains("\r\n\r\n"))
        onReadable(client);
}

void ScriptedServer::release()
{
    const auto held = std::exchange(m_held, {});
    for (const auto &[client, step] : held) {
        if (m_clients.contains(client))
            answer(client, step);
    }
}

void ScriptedServer::closeIdleConnections()
{
    const auto clients = m_clients;
    for (Client *client : clients) {
        if (!client->busy)
            finishReply(client, After::Close);
    }
}

bool ScriptedServer::writeToOpenConnections(const QByteArray &bytes)
{
    // Handed to the system at once, so that on loopback they are waiting at the client when
    // this returns rather than once the event loop runs.
    for (Client *client : std::as_const(m_clients)) {
        client->socket->write(bytes);
        client->socket->flush();
    }
    return !m_clients.isEmpty();
}
