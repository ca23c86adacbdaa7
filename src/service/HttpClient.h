#pragma once
// The one HTTP client of the program. FetchText queues one GET for a complete service address
// and returns at once; the call follows redirects (never from https to http), keeps cookies
// for the run, and decodes the reply body from UTF-8 into local text. One exchange is on the
// wire at a time; waiting calls go first in, first out, the buyer's own before the watch's.
// When a call ends, its continuation runs from the event loop (never inside FetchText or a
// socket signal), so replies are handled in the order they arrive, whatever box or dialog
// another handler has open. FetchText's handle cancels its call: a waiting call is never sent,
// the call on the wire has its connection closed, and the continuation never runs.

#include "base/AppError.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class FetchFailure : public AppError
{
public:
    using AppError::AppError;
};

// How a call ended: ok with the decoded text (FetchText) or the body as received
// (FetchBytes), or a failure with its reason.
struct FetchReply
{
    bool ok = false;
    QString text;
    QString error;
    QByteArray bytes;  // FetchBytes only
    QString address;   // where the call ended: the address asked for, or its last redirect's
};

// The buyer's own calls go before queued watch calls (never before the one on the wire).
enum class FetchPriority { Buyer, Watch };

using FetchDone = std::function<void(FetchReply reply)>;

class HttpClient;
struct PendingCall;

// The caller's hold on one FetchText call. Copies refer to the same call; dropping every copy
// leaves the call running. cancel() after the call has ended (or on a handle of no call) does
// nothing, except that a continuation not yet run is dropped.
class FetchHandle
{
public:
    FetchHandle() = default;

    // Drops the continuation; a call still waiting is never sent, the one on the wire has its
    // exchange closed at once (nothing of it is read into the next call), and the next
    // waiting call starts.
    void cancel();
    // Drops the continuation only: the call is still sent and read to its end, as asked, and
    // nothing runs when it ends (a superseded list page the service has been asked for).
    void drop();
    // Whether the call is waiting or on the wire, or its continuation has yet to run.
    bool pending() const;
    // Whether both handles are of the same call.
    bool sameCall(const FetchHandle &other) const
    {
        return !m_call.owner_before(other.m_call) && !other.m_call.owner_before(m_call);
    }

private:
    friend class HttpClient;
    std::weak_ptr<PendingCall> m_call;
};

class HttpClient : public QObject
{
    Q_OBJECT
public:
    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // Queues the call. `done` runs later in `context`'s thread; not at all when the call is
    // cancelled or the client is destroyed first. A context that goes away cancels its calls,
    // so a request the service acts on (a login, a payout request) is given a context that
    // outlives the dialog asking for it. Without a context the call is sent and its end dropped.
    FetchHandle FetchText(const QString &address, QObject *context, FetchDone done,
                          FetchPriority priority = FetchPriority::Buyer);
    // For a request the service acts on (a login, a registration, a payout request): sent and
    // read to its end whatever becomes of `asker`; `done` runs only while `asker` is still there.
    FetchHandle FetchCommand(const QString &address, QObject *asker, FetchDone done);
    // As FetchText, with the body handed back as received, undecoded (an image, a style sheet
    // in its own encoding), bounded as every reply.
    FetchHandle FetchBytes(const QString &address, QObject *context, FetchDone done,
                           FetchPriority priority = FetchPriority::Buyer);

    // Limits, in milliseconds and bytes; tests make them small.
    void setConnectTimeout(int ms);      // default 120000, the TLS handshake included
    void setHandshakeTimeout(int ms);    // default 30000: the TLS handshake alone, from the
                                         // moment the TCP connection stands
    void setReadTimeout(int ms);         // default 60000: nothing received for this long fails
    void setExchangeTimeout(int ms);     // default 120000: a reply not complete this long
                                         // after its request was written fails
    void setMaxBodyBytes(qint64 bytes);  // default 64 MiB: a longer reply body fails

    // Whether any call is on the wire or waiting.
    bool busy() const;
    // Whether a call of the buyer's own (FetchPriority::Buyer) is on the wire or waiting.
    bool buyerBusy() const;
    // Calls waiting, not counting the one on the wire.
    int waitingCalls() const;
    // Whether the call waits behind another: one on the wire, or one queued before it.
    bool waitsBehindAnother(const FetchHandle &call) const;

private:
    friend class FetchHandle;
    void cancelCall(const std::shared_ptr<PendingCall> &call);
    void scheduleStart();
    void startNext();
    void exchangeFinished();
    FetchHandle queueCall(const QString &address, QObject *context, FetchDone done, FetchPriority priority,
                          bool raw);

    struct Private;
    std::unique_ptr<Private> d;
};
