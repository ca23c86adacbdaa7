/*
 * Hands a web address to the system browser and tells the user when that fails. openUrl trims and
 * checks the address, then either records it, runs xdg-open through a watched shell, or asks the
 * desktop directly. On the xdg-open path true does not yet mean success: a failure comes later,
 * through the event loop, as a signal from notifier() and a box.
 */
#include "platform/Shell.h"

#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"
#include "service/ReplyGrammar.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <QProcess>
#endif

namespace {
bool g_recording = false;
bool g_accepting = true;
QStringList g_opened;

void ReportBrowserFailure(const QString &address)
{
    Guarded([&address] {
        MessageBox::show(nullptr, MessageBox::Icon::Warning, Shell::browserFailureText(address),
                         QStringLiteral("提示信息"), true);
    });
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
// xdg-open tells of a missing browser only by its exit status, so it is run and watched. It
// runs under a shell that is the watched child: the program ending kills that shell only, never
// the browser xdg-open may still be waiting on.
void OpenWithXdgOpen(const QString &given)
{
    const QString address = QUrl(given, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
    // Captured by value, because this runs after the function has returned. The signal goes first,
    // since the box holds up the code until it is closed.
    const auto failed = [given, address] {
        emit Shell::notifier()->browserFailed(given);
        ReportBrowserFailure(address);
    };
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(QStringLiteral("/bin/sh"));
    // The address travels as $1, so the shell never parses it: an & or $ in a query stays literal.
    // The exit after xdg-open keeps the shell from replacing itself with it.
    process->setArguments({QStringLiteral("-c"), QStringLiteral("xdg-open \"$1\"; exit $?"), QStringLiteral("sh"), address});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, failed](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status != QProcess::NormalExit || code != 0)
            failed();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
        // A crash also ends in finished, which reports it; only a failed start never gets there.
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        failed();
    });
    process->start();
}
#endif
} // namespace

namespace Shell {

ShellNotifier *notifier()
{
    static ShellNotifier *const one = new ShellNotifier;  // lives for the run, as the program does
    return one;
}

QString browserFailureText(const QString &address)
{
    return QStringLiteral("无法打开浏览器，请复制下面的地址，粘贴到浏览器的地址栏中打开：\n\n") + address;
}

bool openUrl(const QString &given)
{
    const QString address = given.trimmed();
    if (!IsWebAddress(address))
        return false;
    if (g_recording) {
        if (!g_accepting) {
            ReportBrowserFailure(address);
            return false;
        }
        g_opened.append(address);
        return true;
    }
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    OpenWithXdgOpen(address);
#else
    if (!QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode))) {
        // No browserFailed here: the false result already tells the caller.
        ReportBrowserFailure(address);
        return false;
    }
#endif
    return true;
}

void setRecording(bool on)
{
    g_recording = on;
    g_accepting = true;
    g_opened.clear();
}

void setBrowserAccepts(bool accepts)
{
    g_accepting = accepts;
}

QStringList takeOpened()
{
    QStringList out;
    // The swap empties the record, so the next call returns only later addresses.
    out.swap(g_opened);
    return out;
}

const QStringList &opened()
{
    return g_opened;
}

} // namespace Shell
