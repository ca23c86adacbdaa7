#pragma once
// For tests of handlers that continue when their reply comes: whether every call given to a
// client has ended and the continuations waiting in the event loop have run (a continuation
// that starts another call keeps it false). Used as QTRY_VERIFY(callsEnded(http)).

#include "service/HttpClient.h"

#include <QCoreApplication>

inline bool callsEnded(HttpClient &http)
{
    QCoreApplication::sendPostedEvents();
    return !http.busy();
}
