#include "service/HttpClient.h"

#include "service/Connection.h"
#include "service/CookieStore.h"

#include <QPointer>

#include <deque>

namespace {

// One call: waits in its queue, then owns the connection until its exchange ends.
struct PendingCall
{
    QString address;
    QPointer<QObject> context;
    FetchDone done;
};

} // namespace

struct HttpClient::Private
{
    CookieStore cookies;
    Connection *connection = nullptr;
    std::unique_ptr<PendingCall> current;
    std::deque<std::unique_ptr<PendingCall>> buyer;  // the buyer's own calls
    std::deque<std::unique_ptr<PendingCall>> watch;  // background calls, after the buyer's
    bool startQueued = false;
};

HttpClient::HttpClient(QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->connection = new Connection(&d->cookies, this);
    connect(d->connection, &Connection::finished, this, &HttpClient::exchangeFinished);
}

HttpClient::~HttpClient()
{
    // Calls still waiting end with the client: their continuations never run.
    delete d->connection;
    d->connection = nullptr;
}

void HttpClient::setConnectTimeout(int ms)
{
    d->connection->setConnectTimeout(ms);
}

void HttpClient::setHandshakeTimeout(int ms)
{
    d->connection->setHandshakeTimeout(ms);
}

void HttpClient::setReadTimeout(int ms)
{
    d->connection->setReadTimeout(ms);
}

void HttpClient::setExchangeTimeout(int ms)
{
    d->connection->setExchangeTimeout(ms);
}

void HttpClient::setMaxBodyBytes(qint64 bytes)
{
    d->connection->setMaxBodyBytes(bytes);
}

bool HttpClient::busy() const
{
    return d->current || !d->buyer.empty() || !d->watch.empty();
}

int HttpClient::waitingCalls() const
{
    return int(d->buyer.size() + d->watch.size());
}

void HttpClient::FetchText(const QString &address, QObject *context, FetchDone done, FetchPriority priority)
{
    auto call = std::make_unique<PendingCall>();
    call->address = address;
    call->context = context;
    call->done = std::move(done);
    (priority == FetchPriority::Buyer ? d->buyer : d->watch).push_back(std::move(call));
    scheduleStart();
}

void HttpClient::scheduleStart()
{
    // Started from the event loop: never inside the caller's handler or a socket's signal.
    if (d->startQueued || d->current)
        return;
    d->startQueued = true;
    QMetaObject::invokeMethod(this, &HttpClient::startNext, Qt::QueuedConnection);
}

void HttpClient::startNext()
{
    d->startQueued = false;
    if (d->current)
        return;
    auto &queue = !d->buyer.empty() ? d->buyer : d->watch;
    if (queue.empty())
        return;
    d->current = std::move(queue.front());
    queue.pop_front();
    d->connection->start(d->current->address);
}

void HttpClient::exchangeFinished()
{
    const std::unique_ptr<PendingCall> call = std::move(d->current);
    if (!call)
        return;
    FetchReply reply;
    reply.ok = d->connection->succeeded();
    // The body was decoded as it arrived, so the reply is never held next to its text.
    reply.text = d->connection->takeText();
    reply.error = d->connection->errorText();
    if (!reply.ok)
        reply.text.clear();
    if (!d->buyer.empty() || !d->watch.empty())
        scheduleStart();
    // The continuation runs from the event loop in its context; a context gone meanwhile
    // (a dialog closed while its call waited) drops it.
    if (call->context && call->done) {
        QMetaObject::invokeMethod(
            call->context.data(), [done = std::move(call->done), reply = std::move(reply)]() mutable {
                done(std::move(reply));
            },
            Qt::QueuedConnection);
    }
}

