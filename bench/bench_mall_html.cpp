// The mall page drawn by the program itself (litehtml, HtmlView) against the same page in the
// browser engine: the resident memory the page adds to the client (the client and all its child
// processes, the engine's QtWebEngineProcess children included) once its listing is shown, and
// the time from opening the page to the listing shown.
//
// Each measurement is a fresh process (this program run again with --child): the client
// starts, settles and is measured, opens the mall page, waits for its listing, settles and is
// measured again. The service is the demo service on loopback.
//
// Prints:
//   mall_html_memory ratio=R target=0.15 ...   R = memory added by litehtml / by the engine
//   mall_html_time ratio=R target=1.00 ...     R = time to the listing, litehtml / the engine
// Smoke mode: one round, each client left to settle 0.5 s instead of 3 s.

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
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kMemoryTarget = 0.15;
constexpr double kTimeTarget = 1.0;
const int kRounds = benchSize(3, 1);
const int kSettleMs = benchSize(3000, 500);

struct Run
{
    qint64 addedKb = 0;
    qint64 listingMs = 0;
};

int runChild(int argc, char *argv[], const QString &engine, const QString &base)
{
    Startup::PrepareApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    MessageBox::setRecording(true);
    Shell::setRecording(true);
    WebView::setRecording(false);
    WebView::setHtmlViewWanted(engine == QLatin1String("html"));
#ifdef KESTROVA_WEBENGINE_MODULE
    WebView::setModuleFile(QStringLiteral(KESTROVA_WEBENGINE_MODULE));
#endif
    AppConfig config = AppConfig::defaults();
    config.serviceBase = base;
    TForm1 form(config);
    form.show();
    QTest::qWait(kSettleMs);
    const TreeMemory before = measureTree(::getpid());

    QElapsedTimer clock;
    clock.start();
    form.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentIndex(3);
    bool loaded = false;
    if (engine == QLatin1String("html")) {
        auto *view = form.findChild<WebView *>(QStringLiteral("WebBrowser1"));
        if (view && !view->isBrowserEngine()) {
            QSignalSpy loading(view, &WebView::loadingChanged);
            for (int waited = 0; waited < 120000 && view->isLoading(); waited += 5)
                QTest::qWait(5);
            loaded = !view->isLoading();
            view->repaint();  // drawn, not only laid out
        }
    } else if (QWidget *view = form.findChild<QWidget *>(QStringLiteral("WebEngineView"))) {
        QSignalSpy finished(view, SIGNAL(loadFinished(bool)));
        loaded = finished.wait(120000);
    }
    const qint64 ms = clock.elapsed();
    QTest::qWait(kSettleMs);
    const TreeMemory after = measureTree(::getpid());
    std::printf("added=%lld ms=%lld loaded=%d\n", static_cast<long long>(after.rssKb - before.rssKb),
                static_cast<long long>(ms), loaded ? 1 : 0);
    std::fflush(stdout);
    return loaded ? 0 : 2;
}

bool runOnce(const QString &self, const QString &engine, const QString &base, const QTemporaryDir &home, Run *out)
{
    const auto match = runChildProgram(self, {QStringLiteral("--child"), engine, base}, home,
                                       QRegularExpression(QStringLiteral("added=(-?\\d+) ms=(\\d+) loaded=1")));
    if (!match.hasMatch())
        return false;
    out->addedKb = match.captured(1).toLongLong();
    out->listingMs = match.captured(2).toLongLong();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 4 && QByteArray(argv[1]) == "--child")
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    if (!WebView::engineBuiltIn() || !WebView::htmlViewBuiltIn()) {
        std::printf("mall_html_memory skipped: needs both Qt WebEngine and litehtml\n");
        std::printf("mall_html_time skipped: needs both Qt WebEngine and litehtml\n");
        return 0;
    }
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();

    DemoProcess demo;
    QString base;
#ifdef KESTROVA_DEMO_SERVICE
    base = demo.start(QStringLiteral(KESTROVA_DEMO_SERVICE));
#endif
    if (base.isEmpty()) {
        std::fprintf(stderr, "bench_mall_html: the demo service did not start\n");
        return 1;
    }
    QTemporaryDir home;
    prepareChildHome(home);
    std::vector<qint64> htmlKb, engineKb, htmlMs, engineMs;
    for (int round = 0; round < kRounds; ++round) {
        Run h, e;
        if (!runOnce(self, QStringLiteral("html"), base, home, &h) || !runOnce(self, QStringLiteral("webengine"), base, home, &e)) {
            std::fprintf(stderr, "bench_mall_html: a client run failed\n");
            return 1;
        }
        htmlKb.push_back(h.addedKb);
        engineKb.push_back(e.addedKb);
        htmlMs.push_back(h.listingMs);
        engineMs.push_back(e.listingMs);
    }
    demo.stop();

    const qint64 hk = median(htmlKb), ek = median(engineKb), hm = median(htmlMs), em = median(engineMs);
    std::printf("mall_html_memory ratio=%.3f target=%.2f html_added_kb=%lld webengine_added_kb=%lld\n",
                ek > 0 ? double(std::max<qint64>(hk, 0)) / double(ek) : 0.0, kMemoryTarget,
                static_cast<long long>(hk), static_cast<long long>(ek));
    std::printf("mall_html_time ratio=%.3f target=%.2f html_ms=%lld webengine_ms=%lld\n",
                em > 0 ? double(hm) / double(em) : 0.0, kTimeTarget, static_cast<long long>(hm),
                static_cast<long long>(em));
    return 0;
}
