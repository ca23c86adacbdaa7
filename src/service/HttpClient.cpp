#include "service/HttpClient.h"

#include "service/Connection.h"
#include "service/CookieStore.h"
#include "service/TextUtil.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <algorithm>
#include <deque>

namespace {

constexpr qsizetype DecodeSlice = 1024 * 1024;

// One FetchText call: waits in the queue, then owns the connection until its exchange ends.
struct PendingCall
{
    QString address;
    bool done = false;
    bool ok = false;
    QByteArray body;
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

void HttpClient::setReadTimeout(int ms)
{
    d->connection->setReadTimeout(ms);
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
    // A large reply is decoded a slice at a time, with the window serviced in between.
    const QByteArray body = std::exchange(call->body, QByteArray());
    return DecodeReply(body, DecodeSlice, [] { QCoreApplication::processEvents(); });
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
    call->body = d->connection->takeBody();
    call->error = d->connection->errorText();
    call->done = true;
    if (call->loop)
        call->loop->quit();
    // The next waiting call starts from the event loop, not from inside the socket's signal.
    if (!d->waiting.empty())
        QMetaObject::invokeMethod(this, &HttpClient::startNext, Qt::QueuedConnection);
}
