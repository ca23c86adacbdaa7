#pragma once
// A real HTTP server on 127.0.0.1 answering canned texts per service action, for the GUI tests.
// Every request is recorded with its raw target, so tests check what went on the wire.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

class FakeService : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray target;                     // path and query as sent
        QByteArray path;                       // up to "?"
        QString action;                        // value of "action", if any
        QList<QPair<QByteArray, QByteArray>> query;  // raw pairs, nothing decoded
        QByteArray value(const QByteArray &key) const;
    };

    explicit FakeService(QObject *parent = nullptr);
    ~FakeService() override;

    QString base() const;  // "http://127.0.0.1:PORT"

    // Replies by action (for /softconn.aspx) or by path (anything else, e.g. "/malllistsoft.aspx").
    void setReply(const QString &actionOrPath, const QString &text);   // sent as UTF-8
    void setRawReply(const QString &actionOrPath, const QByteArray &body);
    void setStatus(const QString &actionOrPath, int status);           // e.g. 500: a failed request
    void setDelay(const QString &actionOrPath, int ms);                // answer after a pause
    // The three lists a window reads (PaiPai and mall purchases, payouts) answered empty.
    void setEmptyLists();

    const QList<Request> &requests() const { return m_requests; }
    QList<Request> requestsFor(const QString &action) const;
    int count(const QString &action) const { return int(requestsFor(action).size()); }
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived(const FakeService::Request &request);

private:
    void onReadable(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);

    QTcpServer *m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QString, QByteArray> m_bodies;
    QHash<QString, int> m_statuses;
    QHash<QString, int> m_delays;
    QList<Request> m_requests;
};
