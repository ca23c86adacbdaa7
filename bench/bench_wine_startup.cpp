// Start-up of the Windows program under Wine, against the bare Qt window cross-built the same way
// (bench/baseline_window.cpp as baseline_window.exe): kestrova.exe's resident memory 3 s after
// start, and the time from process start to its first window, each as client / baseline, as
// bench_startup measures the Linux client. Both programs run from one folder, a copy of the
// program's own (build-windows/Kestrova) with the baseline beside kestrova.exe, so they load the
// same Qt DLLs and plugins; bench/wine-app lays it out and bench/run names it in
// KESTROVA_WINE_APP.
//
// The Wine side is the same for both and paid by neither: a fresh prefix of this run's own with
// the code page 936 (LC_ALL=zh_CN.UTF-8, as scripts/test-windows sets it), its wineserver
// started once for all runs and a console program kept open in it, so that the desktop process
// Wine starts for the first window stays up between runs; one unmeasured start of each first.
// The client's configuration in the prefix points at the demo service on loopback, which
// answers its start-up notice fetch; everything else is as a first start finds it. Each run is
// ended by a close of the program's window (scripts/windows/closewindow.c), as a buyer ends it.
//
// Memory is the resident set of the process that runs the .exe (Wine's preloader, found by pid
// in the tree of the process started here). The first window is its first drawing on the X
// server (an Xvfb of this run's own), seen through the X DAMAGE extension as bench_startup
// sees it (bench/PaintWatch.h): Wine makes an X window for each top-level window.
//
// Smoke mode: one round, memory 1 s after start, one more start of each for the first window.
//
// Prints:
//   wine_startup_memory ratio=R target=1.10 client_rss_kb=A baseline_rss_kb=B ...
//   wine_startup_first_window ratio=R target=1.20 client_ms=A baseline_ms=B starts=N
//   wine_startup_loads client_only=... baseline_only=...   (the DLLs and Unix libraries mapped
//                                                            by one process and not the other)

#include "DemoProcess.h"
#include "OwnXServer.h"
#include "PaintWatch.h"
#include "ProcessTree.h"
#include "Smoke.h"
#include "StartupRounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

constexpr double kMemoryTarget = 1.1;
constexpr double kWindowTarget = 1.2;
const int kRounds = benchSize(5, 1);
const int kSettleMs = benchSize(3000, 1000);
const int kWindowOnlyRoundsPerRound = benchSize(4, 1);
constexpr int kWindowTimeoutMs = 60000;
constexpr uint16_t kMinSide = 300;
// A Windows program of the folder and the title of its window.
struct Program
{
    QString exe;
    QString title;
};
const Program kClient{QStringLiteral("kestrova.exe"), QStringLiteral("Kestrova V1.0")};
const Program kBaseline{QStringLiteral("baseline_window.exe"), QStringLiteral("Kestrova baseline")};
const QString kCloser = QStringLiteral("closewindow.exe");

int skip(const char *why)
{
    std::printf("wine_startup_memory skipped: %s\n", why);
    std::printf("wine_startup_first_window skipped: %s\n", why);
    return 0;
}

// A Wine process of this run: its environment, and on Linux its end with this program, even a
// killed one, so that nothing of a run cut short keeps the prefix's wineserver up.
void prepare(QProcess *p, const QProcessEnvironment &env)
{
    p->setProcessEnvironment(env);
#ifdef Q_OS_LINUX
    p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
}

// Runs a Wine tool to its end; its exit code (-1 when it did not end in time), its output in `out`.
int runTool(const QProcessEnvironment &env, const QString &program, const QStringList &args, int timeoutMs,
            QByteArray *out = nullptr)
{
    QProcess p;
    prepare(&p, env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The prefix's wineserver, started once and kept for every run, and a console program kept
// open in the prefix; both end with this object (only this prefix's server is told to end).
class PrefixServer
{
public:
    explicit PrefixServer(const QProcessEnvironment &env) : m_env(env) {}
    ~PrefixServer()
    {
        if (m_keeper.state() != QProcess::NotRunning) {
            m_keeper.closeWriteChannel();  // cmd.exe ends at the end of its input
            if (!m_keeper.waitForFinished(10000)) {
                m_keeper.kill();
                m_keeper.waitForFinished();
            }
        }
        if (m_started)
            runTool(m_env, QStringLiteral("wineserver"), {QStringLiteral("-k")}, 30000);
    }

    bool start()
    {
        // Persistent: it stays up to a minute when no Wine process runs; it detaches itself.
        m_started = runTool(m_env, QStringLiteral("wineserver"), {QStringLiteral("-p60")}, 30000) == 0;
        if (!m_started)
            return false;
        prepare(&m_keeper, m_env);
        m_keeper.setStandardOutputFile(QProcess::nullDevice());
        m_keeper.setStandardErrorFile(QProcess::nullDevice());
        m_keeper.start(QStringLiteral("wine"), {QStringLiteral("cmd.exe")});
        return m_keeper.waitForStarted();
    }

private:
    QProcessEnvironment m_env;
    QProcess m_keeper;
    bool m_started = false;
};

// The base names of the DLLs and shared libraries a process has mapped, in lower case.
QSet<QString> mappedLibraries(qint64 pid)
{
    QSet<QString> names;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return names;
    static const QRegularExpression library(QStringLiteral("\\.(dll|drv|so)(\\.[0-9.]+)?$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const int slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString path = QString::fromLocal8Bit(line.mid(slash));
        if (library.match(path).hasMatch())
            names.insert(QFileInfo(path).fileName().toLower());
    }
    return names;
}

struct Run : StartSample
{
    QSet<QString> libraries;
};

// One start of `program` (in `dir`) under Wine: the time to its first window, and with
// `measureMemory` the memory of its process once it has settled. Then its window is closed as
// its close box would close it, and the process is gone before the next start (the client lets
// only one of itself run). Not a signal: a Windows program ended by one leaves Wine's desktop
// waiting about 2 s before the next program's first window.
bool runOnce(const QString &dir, const Program &program, const QProcessEnvironment &env, PaintWatch &watch, Run *out,
             bool measureMemory)
{
    watch.reset();
    QProcess child;
    prepare(&child, env);
    child.setWorkingDirectory(dir);
    child.setStandardOutputFile(QProcess::nullDevice());
    const auto t0 = BenchClock::now();
    child.start(QStringLiteral("wine"), {QDir(dir).filePath(program.exe)});
    if (!child.waitForStarted())
        return false;
    out->windowMs = watch.waitFirstPaint(t0, kWindowTimeoutMs, kMinSide);
    const qint64 pid = findInTree(child.processId(), program.exe);
    if (measureMemory) {
        const double left = kSettleMs - msSince(t0);
        if (left > 0)
            QThread::msleep(static_cast<unsigned long>(left));
        if (pid > 0) {
            out->memory = measureTree(pid);
            out->libraries = mappedLibraries(pid);
        }
    }
    const int closer = out->windowMs >= 0
        ? runTool(env, QStringLiteral("wine"), {QDir(dir).filePath(kCloser), program.title}, 30000) : -1;
    const bool closed = closer == 0 && child.waitForFinished(20000);
    if (!closed) {
        std::fprintf(stderr, "bench_wine_startup: %s did not end when its window was closed (%s)\n", qPrintable(program.exe),
                     closer == 0 ? "still running after 20 s" : closer == 1 ? "no such window" : "closewindow.exe failed");
        if (pid > 0 && pid != child.processId())
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        child.terminate();
        if (!child.waitForFinished(10000)) {
            child.kill();
            child.waitForFinished();
        }
    }
    // The program's process is the one started here unless Wine put a launcher in between.
    for (int i = 0; pid > 0 && i < 200 && ::kill(static_cast<pid_t>(pid), 0) == 0; ++i)
        QThread::msleep(50);
    if (out->windowMs < 0)
        std::fprintf(stderr, "bench_wine_startup: %s showed no window: %s\n", qPrintable(program.exe),
                     child.readAllStandardError().constData());
    else if (measureMemory && pid <= 0)
        std::fprintf(stderr, "bench_wine_startup: no process of %s under the one started\n", qPrintable(program.exe));
    return closed && out->windowMs >= 0 && (!measureMemory || pid > 0);
}

QString joined(QSet<QString> names)
{
    QStringList list(names.begin(), names.end());
    list.sort();
    return list.isEmpty() ? QStringLiteral("-") : list.join(QLatin1Char(','));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = std::max(
        qEnvironmentVariableIsSet("KESTROVA_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("KESTROVA_BENCH_ROUNDS") : kRounds, 1);

    const QString dir = qEnvironmentVariable("KESTROVA_WINE_APP");
    if (dir.isEmpty() || !QFile::exists(QDir(dir).filePath(kClient.exe)) || !QFile::exists(QDir(dir).filePath(kBaseline.exe))
        || !QFile::exists(QDir(dir).filePath(kCloser)))
        return skip("no Windows program (bench/wine-app lays it out after scripts/build-windows)");
    if (QStandardPaths::findExecutable(QStringLiteral("wine")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("wineserver")).isEmpty())
        return skip("Wine is not installed");

    // An X server of this run's own: Wine's windows never show on the user's display.
    OwnXServer xvfb;
    const QString display = xvfb.start();
    PaintWatch watch;
    if (display.isEmpty() || !watch.open(display))
        return skip("no Xvfb with the DAMAGE extension");

    DemoProcess demo;
    const QString base = demo.start(QStringLiteral(KESTROVA_DEMO_SERVICE));
    if (base.isEmpty()) {
        std::fprintf(stderr, "bench_wine_startup: the demo service did not start\n");
        return 1;
    }

    QTemporaryDir tmp;
    const QString prefix = tmp.filePath(QStringLiteral("prefix"));
    const QString home = tmp.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // None of the Linux programs' settings (bench/run sets the offscreen platform) reaches Wine.
    for (const QString &key : env.keys()) {
        if (key.startsWith(QLatin1String("QT_")) || key.startsWith(QLatin1String("WINE"))
            || QStringList{QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_CACHE_HOME"),
                           QStringLiteral("WAYLAND_DISPLAY")}.contains(key))
            env.remove(key);
    }
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("winemenubuilder.exe=d;mscoree=d;mshtml=d"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("zh_CN.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
    env.insert(QStringLiteral("DISPLAY"), display);

    runTool(env, QStringLiteral("wineboot"), {QStringLiteral("-i")}, 300000);
    runTool(env, QStringLiteral("wineserver"), {QStringLiteral("-w")}, 120000);
    PrefixServer server(env);
    if (!server.start()) {
        std::fprintf(stderr, "bench_wine_startup: the prefix's wineserver did not start\n");
        return 1;
    }
    QByteArray acp;
    runTool(env, QStringLiteral("wine"),
            {QStringLiteral("reg"), QStringLiteral("query"), QStringLiteral("HKLM\\System\\CurrentControlSet\\Control\\Nls\\CodePage"),
             QStringLiteral("/v"), QStringLiteral("ACP")},
            60000, &acp);
    if (!QString::fromLocal8Bit(acp).contains(QRegularExpression(QStringLiteral("ACP\\s+REG_SZ\\s+936\\b"))))
        return skip("the Wine prefix's code page is not 936 (no zh_CN.UTF-8 locale; scripts/test-windows makes it)");

    // The client's configuration, where the Windows program reads it: the service on loopback.
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = QDir(QDir::homePath()).dirName();
    const QDir users(prefix + QStringLiteral("/drive_c/users"));
    const QStringList userDirs = users.entryList({user}, QDir::Dirs);
    if (userDirs.isEmpty()) {
        std::fprintf(stderr, "bench_wine_startup: the prefix has no folder for user %s\n", qPrintable(user));
        return 1;
    }
    const QString confDir = users.filePath(userDirs.first() + QStringLiteral("/AppData/Roaming/kestrova"));
    QDir().mkpath(confDir);
    QFile conf(confDir + QStringLiteral("/kestrova.conf"));
    if (!conf.open(QIODevice::WriteOnly) || conf.write("serviceBase=" + base.toUtf8() + "\r\n") < 0)
        return 1;
    conf.close();

    // The client's first start is the unmeasured one; the desktop process Wine starts for it
    // then serves both.
    StartupFigures figures;
    QSet<QString> clientLibs, baseLibs;
    const bool shown = runStartupRounds(
        rounds, kWindowOnlyRoundsPerRound,
        [&](bool isClient, bool measureMemory, StartSample *sample) {
            Run run;
            const bool ok = runOnce(dir, isClient ? kClient : kBaseline, env, watch, &run, measureMemory);
            *sample = run;
            if (measureMemory)
                (isClient ? clientLibs : baseLibs) = run.libraries;
            return ok;
        },
        &figures);
    if (!shown)
        return 1;
    printStartupLines("wine_startup_memory", kMemoryTarget, "wine_startup_first_window", kWindowTarget, figures);
    std::printf("wine_startup_loads client_only=%s baseline_only=%s\n", qPrintable(joined(clientLibs - baseLibs)),
                qPrintable(joined(baseLibs - clientLibs)));
    return 0;
}
