#include "service/HttpClient.h"

#include "service/Connection.h"
#include "service/CookieStore.h"

#include <QPointer>

#include <algorithm>
#include <deque>

// One call: waits in its queue, then owns the connection until its exchange ends, then waits
// for its continuation to run.
struct PendingCall
{
    QString address;
    QPointer<QObject> context;
    FetchDone done;
    QPointer<HttpClient> client;
    QMetaObject::Connection contextGone;
    bool raw = false;    // the body undecoded (FetchBytes)
    FetchPriority priority = FetchPriority::Buyer;
    bool ended = false;  // cancelled, or its continuation has run or been dropped
};

namespace {

void EndCall(PendingCall &call)
{
    call.ended = true;
    call.done = nullptr;
    QObject::disconnect(call.contextGone);
}

} // namespace

void FetchHandle::cancel()
{
    const std::shared_ptr<PendingCall> call = m_call.lock();
    if (!call || call->ended)
        return;
    if (call->client)
        call->client->cancelCall(call);
    else
        EndCall(*call);
}

void FetchHandle::drop()
{
    // Still queued or on the wire; the exchange's end finds no continuation.
    if (const std::shared_ptr<PendingCall> call = m_call.lock(); call && !call->ended)
        EndCall(*call);
}

bool FetchHandle::pending() const
{
    const std::shared_ptr<PendingCall> call = m_call.lock();
    return call && !call->ended;
}

struct HttpClient::Private
{
    CookieStore cookies;
    Connection *connection = nullptr;
    std::shared_ptr<PendingCall> current;
    std::deque<std::shared_ptr<PendingCall>> buyer;  // the buyer's own calls
    std::deque<std::shared_ptr<PendingCall>> watch;  // background calls, after the buyer's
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
    if (d->current)
        EndCall(*d->current);
    for (auto *queue : {&d->buyer, &d->watch}) {
        for (const auto &call : *queue)
            EndCall(*call);
    }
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

bool HttpClient::buyerBusy() const
{
    return (d->current && d->current->priority == FetchPriority::Buyer) || !d->buyer.empty();
}

int HttpClient::waitingCalls() const
{
    return int(d->buyer.size() + d->watch.size());
}

bool HttpClient::waitsBehindAnother(const FetchHandle &handle) const
{
    const std::shared_ptr<PendingCall> call = handle.m_call.lock();
    if (!call || call->ended || call == d->current)
        return false;
    qsizetype ahead = 0;
    for (const auto *queue : {&d->buyer, &d->watch}) {
        for (const auto &waiting : *queue) {
            if (waiting == call)
                return d->current || ahead > 0;
            ++ahead;
        }
    }
    return false;
}

FetchHandle HttpClient::FetchText(const QString &address, QObject *context, FetchDone done, FetchPriority priority)
{
    return queueCall(address, context, std::move(done), priority, false);
}

FetchHandle HttpClient::FetchBytes(const QString &address, QObject *context, FetchDone done, FetchPriority priority)
{
    return queueCall(address, context, std::move(done), priority, true);
}

FetchHandle HttpClient::queueCall(const QString &address, QObject *context, FetchDone done, FetchPriority priority,
                                  bool raw)
{
    auto call = std::make_shared<PendingCall>();
    call->address = address;
    call->raw = raw;
    call->priority = priority;
    call->context = context;
    call->done = std::move(done);
    call->client = this;
    if (context) {
        // A context gone takes its call with it, waiting or on the wire.
        const std::weak_ptr<PendingCall> weak = call;
        call->contextGone = connect(context, &QObject::destroyed, this, [this, weak] {
            if (const std::shared_ptr<PendingCall> gone = weak.lock(); gone && !gone->ended)
                cancelCall(gone);
        });
    }
    FetchHandle handle;
    handle.m_call = call;
    (priority == FetchPriority::Buyer ? d->buyer : d->watch).push_back(std::move(call));
    scheduleStart();
    return handle;
}

FetchHandle HttpClient::FetchCommand(const QString &address, QObject *asker, FetchDone done)
{
    // The client is the call's context, so the asker going away does not cancel it.
    return FetchText(address, this, [asker = QPointer<QObject>(asker), done = std::move(done)](FetchReply reply) {
        if (asker && done)
            done(std::move(reply));
    });
}

void HttpClient::cancelCall(const std::shared_ptr<PendingCall> &call)
{
    EndCall(*call);
    if (d->current == call) {
        // Closed at once: whatever the server still sends of it is never read.
        d->connection->cancel();
        d->current.reset();
        scheduleStart();
        return;
    }
    for (auto *queue : {&d->buyer, &d->watch}) {
        const auto it = std::find(queue->begin(), queue->end(), call);
        if (it != queue->end()) {
            queue->erase(it);
            return;
        }
    }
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
    d->connection->start(d->current->address, d->current->raw);
}

void HttpClient::exchangeFinished()
{
    const std::shared_ptr<PendingCall> call = std::move(d->current);
    if (!call)
        return;
    FetchReply reply;
    reply.ok = d->connection->succeeded();
    // The body was decoded as it arrived, so the reply is never held next to its text.
    reply.text = d->connection->takeText();
    reply.bytes = d->connection->takeBytes();
    reply.error = d->connection->errorText();
    reply.address = d->connection->finalAddress();
    if (!reply.ok) {
        reply.text.clear();
        reply.bytes.clear();
    }
    if (!d->buyer.empty() || !d->watch.empty())
        scheduleStart();
    // The continuation runs from the event loop in its context; a context gone meanwhile
    // (a dialog closed while its call waited) or a cancel before then drops it.
    if (call->context && call->done && !call->ended) {
        QMetaObject::invokeMethod(
            call->context.data(), [call, reply = std::move(reply)]() mutable {
                if (call->ended)
                    return;
                FetchDone done = std::move(call->done);
                EndCall(*call);
                done(std::move(reply));
            },
            Qt::QueuedConnection);
    } else {
        EndCall(*call);
    }
}

