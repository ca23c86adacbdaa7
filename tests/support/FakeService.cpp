/*
 * Accepts loopback connections and collects each socket's bytes until a request head is complete.
 * The request line is then split into a raw target, path and query pairs, recorded, and announced
 * by signal before any answer goes out. The delay, status and body come from tables under one key:
 * the action for /softconn.aspx, the path otherwise. All of it runs on the event loop, so a test
 * must keep that loop running to get answers.
 */
#include "FakeService.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// Compares raw bytes and takes the first match; a missing key and an empty value both give an
// empty array.
QByteArray FakeService::Request::value(const QByteArray &key) const
{
    for (const auto &p : query)
        if (p.first == key)
            return p.second;
    return QByteArray();
}

FakeService::FakeService(QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this))
{
    // Port 0 lets the system pick a free port, which base() reads back.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server->nextPendingConnection()) {
            connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadable(s); });
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                // The buffer goes before the socket does, so a later socket at the same address
                // can't inherit old bytes.
                m_buffers.remove(s);
                s->deleteLater();
            });
        }
    });
}

FakeService::~FakeService() = default;

QString FakeService::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort());
}

void FakeService::setReply(const QString &key, const QString &text)
{
    m_bodies.insert(key, text.toUtf8());
}

void FakeService::setRawReply(const QString &key, const QByteArray &body)
{
    m_bodies.insert(key, body);
}

void FakeService::setStatus(const QString &key, int status)
{
    m_statuses.insert(key, status);
}

void FakeService::setEmptyLists()
{
    for (const char *list : {"getlist", "getmalllist", "gettxlist"})
        setReply(QString::fromLatin1(list), QStringLiteral("0"));
}

void FakeService::setDelay(const QString &key, int ms)
{
    m_delays.insert(key, ms);
}

QList<FakeService::Request> FakeService::requestsFor(const QString &action) const
{
    QList<Request> out;
    // An action request is found under its action and under its path too.
    for (const auto &r : m_requests)
        if (r.action == action || QString::fromLatin1(r.path) == action)
            out.append(r);
    return out;
}

void FakeService::onReadable(QTcpSocket *socket)
{
    QByteArray &buf = m_buffers[socket];
    buf += socket->readAll();
    const int end = buf.indexOf("\r\n\r\n");
    // A head may arrive in pieces; what came so far stays in the buffer for the next readyRead.
    if (end < 0)
        return;
    const QByteArray line = buf.left(buf.indexOf("\r\n"));
    buf.clear();
    // "GET <target> HTTP/1.1"; the target itself may hold blanks that the client sent unencoded.
    const int sp = line.indexOf(' ');
    // For "GET /a?x=1 2 HTTP/1.1" the blanks used are at 3 and 12, giving the 8 bytes "/a?x=1 2".
    const int last = line.lastIndexOf(' ');
    Request r;
    r.target = line.mid(sp + 1, last - sp - 1);
    const int q = r.target.indexOf('?');
    r.path = q < 0 ? r.target : r.target.left(q);
    if (q >= 0) {
        for (const QByteArray &pair : r.target.mid(q + 1).split('&')) {
            const int eq = pair.indexOf('=');
            // Only the first "=" splits: "a=b=c" gives "a" and "b=c", and a bare "a" gets an empty
            // value.
            r.query.append(eq < 0 ? qMakePair(pair, QByteArray()) : qMakePair(pair.left(eq), pair.mid(eq + 1)));
        }
    }
    r.action = QString::fromLatin1(r.value("action"));
    m_requests.append(r);
    // The delay is looked up after this, so a directly connected slot can still change how this
    // very request is answered.
    emit requestReceived(r);

    const QString key = r.path == "/softconn.aspx" ? r.action : QString::fromLatin1(r.path);
    const int delay = m_delays.value(key, 0);
    // The client may hang up during the pause and the socket be deleted; the guard is then null
    // and nothing is written.
    QPointer<QTcpSocket> guard(socket);
    if (delay > 0)
        QTimer::singleShot(delay, this, [this, guard, r] { if (guard) answer(guard, r); });
    else
        answer(socket, r);
}

void FakeService::answer(QTcpSocket *socket, const Request &r)
{
    const QString key = r.path == "/softconn.aspx" ? r.action : QString::fromLatin1(r.path);
    // Looked up when answering, so a status or body set during the pause takes effect.
    const int status = m_statuses.value(key, 200);
    // With any status but 200 the set reply is ignored; with 200 and no reply set the body is
    // empty.
    const QByteArray body = status == 200 ? m_bodies.value(key) : QByteArray("error");
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") + "\r\n";
    head += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n";
    socket->write(head + body);
    // Closes only after the pending bytes are written; the disconnected handler then frees the
    // socket.
    socket->disconnectFromHost();
}
