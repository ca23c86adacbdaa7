#include "platform/Shell.h"

#include "service/ReplyGrammar.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
bool g_recording = false;
QStringList g_opened;
}

namespace Shell {

bool openUrl(const QString &address)
{
    if (!IsWebAddress(address))
        return false;
    if (g_recording) {
        g_opened.append(address);
        return true;
    }
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
    return true;
}

void setRecording(bool on)
{
    g_recording = on;
    g_opened.clear();
}

QStringList takeOpened()
{
    QStringList out;
    out.swap(g_opened);
    return out;
}

const QStringList &opened()
{
    return g_opened;
}

} // namespace Shell
