#pragma once
// The desktop's "open": hands a web address to the system browser. Only absolute http and
// https addresses are ever opened; anything else is refused. Blanks and line breaks around an
// address from the service are dropped first. When no browser can be started the user is told,
// with the address to copy. Tests record instead of open.

#include <QObject>
#include <QString>
#include <QStringList>

// Tells of a browser that failed after openUrl had handed it the address and returned true
// (xdg-open starts, then finds no browser), so that what said "opened" can take it back.
class ShellNotifier : public QObject
{
    Q_OBJECT
signals:
    // `address` as it was given to openUrl, trimmed.
    void browserFailed(const QString &address);
};

namespace Shell {

// Returns true when the address was handed over (or recorded): where the desktop opens it
// (Windows), only when it took the address; with xdg-open once that started, a browser that
// then fails to start is reported in a box of its own. An address the desktop refused is
// reported the same way and gives false.
bool openUrl(const QString &address);

// The one notifier of the program's late browser failures.
ShellNotifier *notifier();

// The text of the box shown when the browser cannot be started.
QString browserFailureText(const QString &address);

void setRecording(bool on);  // also clears the record, and the browser accepts again
// While recording: whether the browser takes what it is given. A refused address is reported
// as when the desktop refuses it, and not recorded.
void setBrowserAccepts(bool accepts);
QStringList takeOpened();
const QStringList &opened();

} // namespace Shell
