#pragma once
// The one HTTP client of the program. FetchText sends one GET for a complete service address,
// follows redirects, keeps cookies for the run, and returns the reply body decoded from UTF-8
// into local text. It blocks its caller but runs a nested event loop, so the window keeps
// painting and taking input. A call made while another is outstanding waits (still servicing
// the window) until the client is free, then runs. Failures throw FetchFailure.

#include "core/AppError.h"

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

    // Limits, in milliseconds; tests make them short.
    void setConnectTimeout(int ms);  // default 120000
    void setReadTimeout(int ms);     // default 60000: nothing received for this long fails

    bool busy() const;

private:
    void startNext();
    void exchangeFinished();

    struct Private;
    std::unique_ptr<Private> d;
};
