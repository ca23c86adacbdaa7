#include "platform/HandlerGuard.h"

#include "platform/MessageBox.h"

QString StandardErrorText(const QString &message)
{
    // A Chinese message closes with its own full stop.
    if (!message.isEmpty() && message.back() > QLatin1Char('.') && message.back() != QChar(0x3002))
        return message + QLatin1Char('.');
    return message;
}

void ShowStandardError(const QString &message)
{
    MessageBox::show(nullptr, MessageBox::Icon::Stop, StandardErrorText(message), QStringLiteral("Kestrova"));
}
