#pragma once
// The program's general error: an exception that carries only a message text. Handlers that
// do not catch it leave it to the handler guard, which shows the standard error box.

#include <QString>
#include <stdexcept>

class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};
