/*
 * Draws a random client code whose twelve digits stay within the 32 that Client::isClientCode
 * accepts.
 */
#include "core/ClientState.h"

#include <QRandomGenerator>

QString GenerateClientCode()
{
    QString code;
    code.reserve(12);
    auto *rng = QRandomGenerator::global();
    for (int i = 0; i < 12; ++i)
        code.append(QChar(u'0' + rng->bounded(10)));
    return code;
}
