#include "core/ClientCode.h"

bool IsClientCode(const QString &code)
{
    if (code.isEmpty() || code.size() > 32)
        return false;
    for (const QChar c : code) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}
