// Start-up against a bare Qt program (bench/baseline_window: one 619 x 556 window with one
// label of Chinese text): the client's resident memory 3 s after start, and the time from
// process start to the main window's first paint, each as client / baseline (fresh processes,
// run in turn: memory as the ratio of the medians; the first paint over five times as many
// starts, as the median of the ratios of each client start to the baseline start after it). Both
// run on the xcb platform against a real X server, where the OpenGL stack shows its cost (the
// offscreen platform hides it): the one in DISPLAY, or an Xvfb started here when DISPLAY is
// unset. The client talks to the demo service on loopback.
//
// The first paint is seen from outside through the X DAMAGE extension (bench/PaintWatch.h): the
// first drawing into a new top-level window of at least 300 x 300 pixels.
//
// Another client build can be compared by naming it: bench_startup [CLIENT]; the number of
// rounds (default 5) comes from KESTROVA_BENCH_ROUNDS when set. Smoke mode: one round, memory
// 1 s after start, one more start of each for the first paint.
//
// Prints:
//   startup_memory ratio=R target=1.30 client_rss_kb=A baseline_rss_kb=B ...
//   startup_first_paint ratio=R target=1.30 client_ms=A baseline_ms=B starts=N

#include "DemoProcess.h"
#include "OwnXServer.h"
#include "PaintWatch.h"
#include "ProcessTree.h"
#include "Smoke.h"
#include "StartupRounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kTarget = 1.3;
const int kRounds = benchSize(5, 1);
const int kSettleMs = benchSize(3000, 1000);
const int kPaintOnlyRoundsPerRound = benchSize(4, 1);
constexpr int kPaintTimeoutMs = 60000;
constexpr uint16_t kMinSide = 300;

// One start of `program`: the time to its first paint, and with `measureMemory` its memory once
// it has settled; otherwise it is ended right after the first paint.
bool runOnce(const QString &program, const QProcessEnvironment &env, PaintWatch &watch, StartSample *out,
             bool measureMemory)
{
    watch.reset();
    QProcess child;
    child.setProcessEnvironment(env);
    child.setStandardOutputFile(QProcess::nullDevice());
    const auto t0 = BenchClock::now();
    child.start(program, {});
    if (!child.waitForStarted())
        return false;
    out->windowMs = watch.waitFirstPaint(t0, kPaintTimeoutMs, kMinSide);
    if (measureMemory) {
        const double left = kSettleMs - msSince(t0);
        if (left > 0)
            QThread::msleep(static_cast<unsigned long>(left));
        out->memory = measureTree(child.processId());
    }
    child.terminate();
    if (!child.waitForFinished(10000)) {
        child.kill();
        child.waitForFinished();
    }
    if (out->windowMs < 0)
        std::fputs(child.readAllStandardError().constData(), stderr);
    return out->windowMs >= 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString client = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(KESTROVA_CLIENT_BINARY);
    const int rounds = std::max(
        qEnvironmentVariableIsSet("KESTROVA_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("KESTROVA_BENCH_ROUNDS") : kRounds, 1);

    OwnXServer xvfb;
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        display = xvfb.start();
    PaintWatch watch;
    if (display.isEmpty() || !watch.open(display)) {
        std::printf("startup_memory skipped: no X server (set DISPLAY or install Xvfb)\n");
        std::printf("startup_first_paint skipped: no X server with the DAMAGE extension\n");
        return 0;
    }

    DemoProcess demo;
    const QString base = demo.start(QStringLiteral(KESTROVA_DEMO_SERVICE));
    if (base.isEmpty()) {
        std::fprintf(stderr, "bench_startup: the demo service did not start\n");
        return 1;
    }

    // Both programs in the same fresh home; the client's configuration points at the service.
    QTemporaryDir home;
    for (const char *dir : {"config/kestrova", "data", "cache", "runtime"})
        QDir().mkpath(home.filePath(QString::fromLatin1(dir)));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile conf(home.filePath(QStringLiteral("config/kestrova/kestrova.conf")));
    if (!conf.open(QIODevice::WriteOnly) || conf.write("serviceBase=" + base.toUtf8() + "\n") < 0)
        return 1;
    conf.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));

    const QString baseline = QStringLiteral(KESTROVA_BASELINE_BINARY);
    // Memory: each program left to settle. First paint: many more short starts.
    StartupFigures figures;
    const bool shown = runStartupRounds(
        rounds, kPaintOnlyRoundsPerRound,
        [&](bool isClient, bool measureMemory, StartSample *sample) {
            return runOnce(isClient ? client : baseline, env, watch, sample, measureMemory);
        },
        &figures);
    if (!shown)
        return 1;
    printStartupLines("startup_memory", kTarget, "startup_first_paint", kTarget, figures);
    return 0;
}
