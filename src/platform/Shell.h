#pragma once
// The desktop's "open": hands a web address to the system browser. Only absolute http and
// https addresses are ever opened; anything else is refused. Tests record instead of open.

#include <QString>
#include <QStringList>

namespace Shell {

// Returns true when the address was handed over (or recorded).
bool openUrl(const QString &address);

void setRecording(bool on);
QStringList takeOpened();
const QStringList &opened();

} // namespace Shell
