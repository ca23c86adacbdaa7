/*
 * Builds the text of the standard error box and shows it.
 */
#include "platform/HandlerGuard.h"

#include "platform/MessageBox.h"

QString StandardErrorText(const QString &message)
{
    // "Failed" becomes "Failed.", while "Stop!" stays as it is, since "!" sorts before the full
    // stop.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowStandardError(const QString &message)
{
    MessageBox::show(nullptr, MessageBox::Icon::Stop, StandardErrorText(message), QStringLiteral("Kestrova"));
}
