#include "platform/Startup.h"

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif


namespace {

bool g_requested = false;
bool g_closing = false;
int g_exitStatus = 0;
QPointer<QWidget> g_mainWindow;

// Closes the modal windows from the top down, each as its close box would; one that refuses
// stays, and the event loops are left below all the same.
void closeModalWindows()
{
    QList<QWidget *> tried;
    while (QWidget *modal = QApplication::activeModalWidget()) {
        if (tried.contains(modal))
            break;
        tried.append(modal);
        modal->close();
    }
}

// Called on a termination signal (POSIX has them) and on a request to end (EndProgram).
void endProgram()
{
    g_requested = true;
    if (g_closing)
        return;
    g_closing = true;
    closeModalWindows();
    // Before the main window runs, start-up closes it itself once its own steps are over.
    if (g_mainWindow)
        g_mainWindow->close();
    g_closing = false;
    // Leaves every running event loop (modal dialogs, waiting requests, the main loop); a
    // dialog that start-up opens after this returns at once.
    QCoreApplication::exit(g_exitStatus);
}

#ifdef Q_OS_UNIX
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
    errno = saved;
}
#endif

} // namespace

namespace Startup {

void PrepareApplication()
{
#ifdef KESTROVA_WEBENGINE
    // Only settings that cost nothing until the engine reads them. Qt::AA_ShareOpenGLContexts
    // is not one: set before the application object it makes Qt create an OpenGL context at
    // start-up, loading the whole OpenGL stack into every run; the web view prepares the shared
    // context itself when the mall page first needs the engine.
    // The client keeps no files: no shader caches from the browser's graphics either.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    if (!qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DISABLE"))
        qputenv("MESA_SHADER_CACHE_DISABLE", "true");
#ifdef Q_OS_UNIX
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
#endif
}

void CatchTerminationSignals()
{
#ifdef Q_OS_UNIX
    if (g_signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    // Not passed on to the programs the client starts (the system browser).
    ::fcntl(g_signalPipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(g_signalPipe[1], F_SETFD, FD_CLOEXEC);
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
#endif
}

void CloseOnTermination()
{
#ifdef Q_OS_UNIX
    CatchTerminationSignals();
    if (g_signalPipe[0] < 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char c;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &c, 1);
        endProgram();
    });
#endif
}

void EndProgram()
{
    endProgram();
}

bool terminationRequested()
{
    return g_requested;
}

int RunMainWindow(QWidget *window)
{
    g_mainWindow = window;
    if (g_requested) {
        window->close();
        return g_exitStatus;
    }
    window->show();
    const int status = QApplication::exec();
    // The close of the window may have failed to save after exec() was told to end normally.
    return g_exitStatus != 0 ? g_exitStatus : status;
}

void ReportUnsavedSettings(const QString &message)
{
    std::fprintf(stderr, "Kestrova: the settings were not saved: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    g_exitStatus = 1;
}

} // namespace Startup
