#pragma once
// The one HTTP client of the program. FetchText queues one GET for a complete service address
// and returns at once; the call follows redirects (never from https to http), keeps cookies
// for the run, and decodes the reply body from UTF-8 into local text. One exchange is on the
// wire at a time; waiting calls go first in, first out, the buyer's own before the watch's.
// When a call ends, its continuation runs from the event loop (never inside FetchText or a
// socket signal), so replies are handled in the order they arrive, whatever box or dialog
// another handler has open.

#include "base/AppError.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class FetchFailure : public AppError
{
public:
    using AppError::AppError;
};

// How a call ended: ok with the decoded text, or a failure with its reason.
struct FetchReply
{
    bool ok = false;
    QString text;
    QString error;
};

// The buyer's own calls go before queued watch calls (never before the one on the wire).
enum class FetchPriority { Buyer, Watch };

using FetchDone = std::function<void(FetchReply reply)>;

class HttpClient : public QObject
{
    Q_OBJECT
public:
    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // Queues the call. `done` runs later in `context`'s thread; not at all when `context` is
    // gone by then or the client is destroyed first. The request is sent either way once its
    // turn comes, so a closed dialog never leaves a half-made exchange.
    void FetchText(const QString &address, QObject *context, FetchDone done,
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
    // Calls waiting, not counting the one on the wire.
    int waitingCalls() const;

private:
    void scheduleStart();
    void startNext();
    void exchangeFinished();

    struct Private;
    std::unique_ptr<Private> d;
};
