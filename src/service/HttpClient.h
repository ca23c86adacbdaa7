#pragma once
// The one HTTP client of the program. FetchText sends one GET for a complete service address,
// follows redirects (never from https to http), keeps cookies for the run, and returns the
// reply body decoded from UTF-8 into local text. It blocks its caller but runs a nested event
// loop, so the window keeps painting and taking input. A call made while another is
// outstanding waits (still servicing the window) until the client is free, then runs.
// Failures throw FetchFailure.

#include "base/AppError.h"

#include <QObject>
#include <QString>
#include <memory>

class FetchFailure : public AppError
{
public:
    using AppError::AppError;
};

class HttpClient : public QObject
{
    Q_OBJECT
public:
    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    QString FetchText(const QString &address);

    // Limits, in milliseconds and bytes; tests make them small.
    void setConnectTimeout(int ms);      // default 120000, the TLS handshake included
    void setHandshakeTimeout(int ms);    // default 30000: the TLS handshake alone, from the
                                         // moment the TCP connection stands
    void setReadTimeout(int ms);         // default 60000: nothing received for this long fails
    void setExchangeTimeout(int ms);     // default 120000: a reply not complete this long
                                         // after its request was written fails
    void setMaxBodyBytes(qint64 bytes);  // default 64 MiB: a longer reply body fails

    bool busy() const;

private:
    void startNext();
    void exchangeFinished();

    struct Private;
    std::unique_ptr<Private> d;
};
