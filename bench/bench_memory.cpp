// What creating the mall page's browser on first use saves: the idle memory of the client just
// after start, against the same client after the mall page was opened and its listing loaded.
// Memory is the resident set of the client and all its child processes (the browser engine
// runs in QtWebEngineProcess children), summed; the proportional set size is printed as well,
// since resident sets count shared pages once per process.
//
// Each measurement is a fresh process (this program run again with --child), so one does not
// inherit the other's memory. The service is the demo service on loopback when it is built.
//
// Prints: mall_lazy_memory ratio=R target=T start_rss_kb=A mall_rss_kb=B ...
// where R = A / B, the share of the opened-page memory that start-up pays; like every other
// benchmark line, lower is better and T is the most that shows the deferral matters.
// Smoke mode: one round, each client left to settle 0.5 s instead of 3 s before it is measured.

#include "core/AppConfig.h"
#include "app/Unit1.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/Startup.h"
#include "platform/WebView.h"

#include "ChildHome.h"
#include "DemoProcess.h"
#include "Median.h"
#include "ProcessTree.h"
#include "Smoke.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kTarget = 0.5;
const int kRounds = benchSize(3, 1);
const int kSettleMs = benchSize(3000, 500);

// The client in this process: start, optionally open the mall page and wait for its listing,
// settle, measure, print one line.
int runChild(int argc, char *argv[], const QString &mode, const QString &base)
{
    Startup::PrepareApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    // No boxes and no system browser: the notice may come while measuring.
    MessageBox::setRecording(true);
    Shell::setRecording(true);
    WebView::setRecording(false);
#ifdef KESTROVA_WEBENGINE_MODULE
    WebView::setModuleFile(QStringLiteral(KESTROVA_WEBENGINE_MODULE));
#endif

    AppConfig config = AppConfig::defaults();
    config.serviceBase = base;
    TForm1 form(config);
    form.show();
    QTest::qWait(500);

    bool loaded = true;
    if (mode == QLatin1String("mall")) {
        form.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentIndex(3);
        // The engine's view comes from the web-engine module; this program links none of it.
        loaded = false;
        if (QWidget *view = form.findChild<QWidget *>(QStringLiteral("WebEngineView"))) {
            QSignalSpy finished(view, SIGNAL(loadFinished(bool)));
            loaded = finished.wait(120000);
        }
    }
    QTest::qWait(kSettleMs);
    const TreeMemory m = measureTree(::getpid());
    std::printf("rss=%lld pss=%lld procs=%d loaded=%d\n", static_cast<long long>(m.rssKb),
                static_cast<long long>(m.pssKb), m.processes, loaded ? 1 : 0);
    std::fflush(stdout);
    return loaded ? 0 : 2;
}

bool runOnce(const QString &self, const QString &mode, const QString &base, const QTemporaryDir &home, TreeMemory *out)
{
    const auto match = runChildProgram(self, {QStringLiteral("--child"), mode, base}, home,
                                       QRegularExpression(QStringLiteral("rss=(\\d+) pss=(\\d+) procs=(\\d+) loaded=1")));
    if (!match.hasMatch())
        return false;
    out->rssKb = match.captured(1).toLongLong();
    out->pssKb = match.captured(2).toLongLong();
    out->processes = match.captured(3).toInt();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 4 && QByteArray(argv[1]) == "--child")
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    if (!WebView::engineBuiltIn()) {
        // The link view costs nothing worth deferring.
        std::printf("mall_lazy_memory skipped: built without Qt WebEngine\n");
        return 0;
    }

    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();

    DemoProcess demo;
    QString base = QStringLiteral("http://127.0.0.1:9");  // nothing answers: an error page
#ifdef KESTROVA_DEMO_SERVICE
    const QString started = demo.start(QStringLiteral(KESTROVA_DEMO_SERVICE));
    if (!started.isEmpty())
        base = started;
#endif

    QTemporaryDir home;
    prepareChildHome(home);
    std::vector<qint64> startRss, mallRss, startPss, mallPss;
    int startProcs = 0, mallProcs = 0;
    for (int round = 0; round < kRounds; ++round) {
        TreeMemory s, m;
        if (!runOnce(self, QStringLiteral("start"), base, home, &s) || !runOnce(self, QStringLiteral("mall"), base, home, &m)) {
            std::fprintf(stderr, "bench_memory: a client run failed\n");
            return 1;
        }
        startRss.push_back(s.rssKb);
        startPss.push_back(s.pssKb);
        mallRss.push_back(m.rssKb);
        mallPss.push_back(m.pssKb);
        startProcs = s.processes;
        mallProcs = m.processes;
    }
    demo.stop();

    const qint64 a = median(startRss), b = median(mallRss);
    const double ratio = b > 0 ? double(a) / double(b) : 0.0;
    std::printf("mall_lazy_memory ratio=%.2f target=%.2f start_rss_kb=%lld mall_rss_kb=%lld "
                "start_pss_kb=%lld mall_pss_kb=%lld start_procs=%d mall_procs=%d engine=%s\n",
                ratio, kTarget, static_cast<long long>(a), static_cast<long long>(b),
                static_cast<long long>(median(startPss)), static_cast<long long>(median(mallPss)), startProcs,
                mallProcs, "webengine");
    return 0;
}
