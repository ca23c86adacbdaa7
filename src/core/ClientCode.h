#pragma once
// The rule of a client code: what the service hands out, what the settings keep and what every
// request and purchase is keyed by.

#include <QString>

// 1 to 32 decimal digits.
bool IsClientCode(const QString &code);
