#include "service/HttpClient.h"

#include "service/Connection.h"
#include "service/CookieStore.h"

#include <QEventLoop>
#include <QPointer>

#include <algorithm>
#include <deque>

namespace {

// One FetchText call: waits in the queue, then owns the connection until its exchange ends.
struct PendingCall
{
    QString address;
    bool done = false;
    bool ok = false;
    QString text;
    QString error;
    QEventLoop *loop = nullptr;  // the loop its FetchText frame runs while it waits
};

} // namespace

struct HttpClient::Private
{
    CookieStore cookies;
    Connection *connection = nullptr;
    std::shared_ptr<PendingCall> current;
    std::deque<std::shared_ptr<PendingCall>> waiting;
};

HttpClient::HttpClient(QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->connection = new Connection(&d->cookies, this);
    connect(d->connection, &Connection::finished, this, &HttpClient::exchangeFinished);
}

HttpClient::~HttpClient()
{
    delete d->connection;
    d->connection = nullptr;
    // Frames still waiting (the program is closing inside a call) return with a failure.
    if (d->current)
        d->waiting.push_front(std::move(d->current));
    for (const auto &call : d->waiting) {
        call->done = true;
        call->error = QStringLiteral("the client was closed");
        if (call->loop)
            call->loop->quit();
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
    return d->current || !d->waiting.empty();
}

QString HttpClient::FetchText(const QString &address)
{
    auto call = std::make_shared<PendingCall>();
    call->address = address;
    d->waiting.push_back(call);
    startNext();

    if (!call->done) {
        // Wait here, servicing the window. Handlers run from this loop may start further
        // calls; those queue behind this one and run once this exchange has ended, even
        // though this frame can only return after theirs.
        QPointer<HttpClient> self(this);
        QEventLoop loop;
        call->loop = &loop;
        loop.exec();
        call->loop = nullptr;
        if (!call->done) {
            // Only the application quitting ends the loop early.
            if (self) {
                auto &w = d->waiting;
                w.erase(std::remove(w.begin(), w.end(), call), w.end());
            }
            throw FetchFailure(QStringLiteral("the call was abandoned"));
        }
    }
    if (!call->ok)
        throw FetchFailure(call->error);
    // The body was decoded as it arrived, so the reply is never held next to its text.
    return std::exchange(call->text, QString());
}

void HttpClient::startNext()
{
    if (d->current || d->waiting.empty())
        return;
    d->current = d->waiting.front();
    d->waiting.pop_front();
    d->connection->start(d->current->address);
}

void HttpClient::exchangeFinished()
{
    const std::shared_ptr<PendingCall> call = std::move(d->current);
    if (!call)
        return;
    call->ok = d->connection->succeeded();
    call->text = d->connection->takeText();
    call->error = d->connection->errorText();
    call->done = true;
    if (call->loop)
        call->loop->quit();
    // The next waiting call starts from the event loop, not from inside the socket's signal.
    if (!d->waiting.empty())
        QMetaObject::invokeMethod(this, &HttpClient::startNext, Qt::QueuedConnection);
}
