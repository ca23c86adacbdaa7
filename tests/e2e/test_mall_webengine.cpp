// The mall page in the real embedded browser (Qt WebEngine) against the demo service: the
// listing loads, a category tab loads that category, the browser keeps nothing on disk, and a
// link asking for a new window goes to the system browser. Against a scripted loopback service:
// "正在加载…" while a listing is on its way, a stopped load leaves the failure page, a
// listing whose script never ends is dropped so that later listings show, and an offer from the
// listing is kept as a click-out only once its shop's page has loaded. Only meaningful when the
// program is built with the browser engine.
//
// With KESTROVA_SHOTS set, the loaded page is also saved as mall-page.png there.

#include "DemoProcess.h"
#include "GuiTestUtil.h"
#include "ScriptedServer.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "core/ClickoutLog.h"
#include "core/ClickoutRecord.h"
#include "mall/FlatTabStrip.h"
#include "mall/MallPage.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/WebView.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolButton>

#ifdef KESTROVA_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#endif

#ifdef Q_OS_UNIX
#include <cerrno>
#include <signal.h>
#endif

namespace {
// The title the demo service gives its mall listing.
const QString kListingTitle = QStringLiteral("Kestrova 商城返利");
constexpr int kLoadTimeout = 120000;  // the first start of the engine is slow on a busy machine
constexpr int kPageTimeout = 30000;   // a page from loopback once the engine runs
const QString kFailureTitle = QStringLiteral("网络连接失败");
// A link laid over the whole page, so that a click anywhere on the view lands on it.
const QString kOverThePage = QStringLiteral("position:fixed;left:0;top:0;width:100%;height:100%;z-index:99;display:block");

#ifdef KESTROVA_WEBENGINE
// A service on loopback whose mall listings answer as a test plans them, in turn: a good page
// (titled "商城 N", N counting the listings asked for), a page whose script never ends, or a
// good page held back until release(). Everything else gets an empty answer.
class ListingService
{
public:
    enum class Listing { Good, Hanging, Held };

    ListingService()
    {
        m_server.setFallback([this](const QByteArray &request) {
            return ScriptedServer::okReply(isListing(request) ? goodPage() : QByteArray(), kHtml);
        });
        QObject::connect(&m_server, &ScriptedServer::requestArrived, &m_server, [this](int index) {
            if (!isListing(m_server.requests().at(index)))
                return;
            ++m_listings;
            switch (m_plan.isEmpty() ? Listing::Good : m_plan.takeFirst()) {
            case Listing::Good:
                break;  // the fallback answers
            case Listing::Hanging:
                m_server.addReply(ScriptedServer::okReply(
                    "<!DOCTYPE html><html><head><title>hangs</title></head><body><p>x</p>"
                    "<script>for(;;){}</script></body></html>",
                    kHtml));
                break;
            case Listing::Held:
                m_server.addStep({ScriptedServer::okReply(goodPage(), kHtml), ScriptedServer::After::Close, true});
                break;
            }
        });
    }

    QString base() const { return m_server.base(); }
    void plan(QList<Listing> listings) { m_plan = std::move(listings); }
    int listings() const { return m_listings; }
    void release() { m_server.release(); }
    static QString title(int listing) { return QStringLiteral("商城 %1").arg(listing); }

private:
    static constexpr const char *kHtml = "Content-Type: text/html; charset=utf-8\r\n";

    static bool isListing(const QByteArray &request)
    {
        return ScriptedServer::targetOf(request).startsWith("/malllistsoft.aspx");
    }
    QByteArray goodPage() const
    {
        return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title(m_listings).toUtf8()
            + "</title></head><body><p>listing</p></body></html>";
    }

    ScriptedServer m_server;
    QList<Listing> m_plan;
    int m_listings = 0;
};

// A listing on loopback with an offer row per way an offer's link can end: the shop's page
// loads, nothing answers there, the shop answers 404, or it redirects to a page that loads.
class OfferService
{
public:
    OfferService()
    {
        m_server.setFallback([this](const QByteArray &request) { return answer(ScriptedServer::targetOf(request)); });
    }

    QString base() const { return m_server.base(); }
    // From now on the shop behind the "missing" row answers with its page.
    void findMissing() { m_missingFound = true; }
    // Where each row's link leads.
    QString offer(const QString &row) const
    {
        return row == QLatin1String("refused") ? QStringLiteral("http://127.0.0.1:9/shop/refused")
                                               : base() + QStringLiteral("/shop/") + row;
    }
    // What the listing says of each offer: shop, product, price, rebate rate, rebate.
    static QStringList facts(const QString &row) { return {row + QStringLiteral("商城"), QStringLiteral("台灯"), "59.00", "5%", "2.95"}; }

private:
    static constexpr const char *kHtml = "Content-Type: text/html; charset=utf-8\r\n";

    static QByteArray page(const QByteArray &title)
    {
        return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><p>"
            + title + "</p></body></html>";
    }

    QByteArray answer(const QByteArray &target) const
    {
        if (target.startsWith("/malllistsoft.aspx")) {
            QByteArray rows;
            for (const char *name : {"loads", "refused", "missing", "moved"}) {
                const QString row = QString::fromLatin1(name);
                const QStringList f = facts(row);
                rows += "<p><a id=\"" + row.toUtf8() + "\" href=\"" + offer(row).toUtf8() + "\" data-shop=\"" + f[0].toUtf8()
                    + "\" data-product=\"" + f[1].toUtf8() + "\" data-price=\"" + f[2].toUtf8() + "\" data-rebate-rate=\""
                    + f[3].toUtf8() + "\" data-rebate=\"" + f[4].toUtf8() + "\">buy</a></p>";
            }
            return ScriptedServer::okReply("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>listing</title></head><body>"
                                               + rows + "</body></html>",
                                           kHtml);
        }
        if (target == "/shop/missing" && !m_missingFound) {
            const QByteArray body = page("not found");
            return "HTTP/1.1 404 Not Found\r\n" + QByteArray(kHtml) + "Content-Length: " + QByteArray::number(body.size())
                + "\r\nConnection: close\r\n\r\n" + body;
        }
        if (target == "/shop/moved")
            return "HTTP/1.1 302 Found\r\nLocation: " + base().toUtf8()
                + "/shop/landing\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        if (target == "/shop/loads" || target == "/shop/landing" || target == "/shop/missing")
            return ScriptedServer::okReply(page("shop"), kHtml);
        return ScriptedServer::okReply(QByteArray(), kHtml);
    }

    ScriptedServer m_server;
    bool m_missingFound = false;
};
#endif
}

class TestMallWebEngine : public QObject
{
    Q_OBJECT

#ifdef KESTROVA_WEBENGINE
private:
    DemoProcess m_demo;
    QString m_base;

    // The click-out record once the record's thread has written what it was given.
    static QList<Clickout> recordOf(TForm1 *form)
    {
        bool idle = false;
        form->client().clickoutRecord().whenIdle(form, [&idle] { idle = true; });
        if (!QTest::qWaitFor([&idle] { return idle; }, 20000))
            qWarning("the click-out record did not settle");
        return ClickoutLog().all();
    }

    // Files under the test's own data and cache folders (set per test by CMake). The shader
    // caches of the graphics stack (written on a real display) and the program's click-out
    // record are not the browser's.
    static QStringList storedFiles()
    {
        QStringList out;
        for (const auto loc : {QStandardPaths::GenericDataLocation, QStandardPaths::GenericCacheLocation}) {
            const QDir root(QStandardPaths::writableLocation(loc));
            QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                const QString top = root.relativeFilePath(file).section(QLatin1Char('/'), 0, 0);
                if (top.startsWith(QLatin1String("qtshadercache")) || top == QLatin1String("mesa_shader_cache"))
                    continue;
                // The program's own click-out record, not the browser's.
                if (top == QLatin1String("kestrova"))
                    continue;
                out << file;
            }
        }
        return out;
    }

    // What a click-out keeps of its offer: shop, product, price, rebate rate, rebate.
    static QStringList offerOf(const Clickout &clickout)
    {
        return {clickout.shop, clickout.itemName, clickout.price, clickout.rebateRate, clickout.rebateAmount};
    }

    static QVariant runScript(QWebEnginePage *page, const QString &script)
    {
        QVariant result;
        bool done = false;
        page->runJavaScript(script, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        (void)QTest::qWaitFor([&] { return done; }, 20000);
        return result;
    }

    static QWebEngineView *engineView(TForm1 *form)
    {
        auto *browser = form->findChild<WebView *>("WebBrowser1");
        return browser ? browser->findChild<QWebEngineView *>() : nullptr;
    }

    // The mall page opened and its first listing loaded; null when there is no engine view or
    // the listing did not load in time.
    static QWebEngineView *openMallPage(TForm1 *form)
    {
        GuiTest::child<QTabWidget>(form, "PageControl1")->setCurrentIndex(3);
        QWebEngineView *view = engineView(form);
        if (!view)
            return nullptr;
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        return QTest::qWaitFor([&] { return !loaded.isEmpty(); }, kLoadTimeout) ? view : nullptr;
    }

    void saveShot(TForm1 *form)
    {
        const QByteArray dir = qgetenv("KESTROVA_SHOTS");
        if (dir.isEmpty())
            return;
        QTest::qWait(500);  // let the compositor present the last frame
        QPixmap shot;
        if (QGuiApplication::platformName() == QLatin1String("xcb") && form->screen())
            shot = form->screen()->grabWindow(form->winId());
        else
            shot = form->grab();
        QVERIFY(shot.save(QDir(QString::fromLocal8Bit(dir)).filePath("mall-page.png")));
    }

private slots:
    void initTestCase()
    {
#ifndef KESTROVA_DEMO_SERVICE
        QSKIP("the demo service is not built");
#else
        m_base = m_demo.start(QStringLiteral(KESTROVA_DEMO_SERVICE));
        QVERIFY(!m_base.isEmpty());
#endif
    }

    void init()
    {
        GuiTest::writeSettings({});
        GuiTest::startRecording();
        WebView::setRecording(false);
        WebView::setAnswerLimit(0);
    }

    void listingLoadsInTheBrowser()
    {
        const QStringList filesBefore = storedFiles();
        auto form = GuiTest::makeForm(m_base);
        auto *pages = GuiTest::child<QTabWidget>(form.get(), "PageControl1");
        QVERIFY(engineView(form.get()) == nullptr);

        pages->setCurrentIndex(3);
        QWebEngineView *view = engineView(form.get());
        QVERIFY(view);
        QVERIFY(form->mallPage()->WebBrowser1()->isBrowserEngine());
        QVERIFY(view->page()->profile()->isOffTheRecord());
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kLoadTimeout);
        QCOMPARE(loaded.first().at(0).toBool(), true);
        QCOMPARE(view->title(), kListingTitle);
        const QString all = m_base + "/malllistsoft.aspx?kind=&code=" + form->state().rndcode;
        QCOMPARE(view->url().toString(), all);
        // The page the service made for this client: "全部" marked, the code in its links.
        QCOMPARE(runScript(view->page(), "document.querySelector('.cats a.on').textContent").toString(),
                 QString("全部"));
        QVERIFY(runScript(view->page(), "document.querySelector('a.btn').getAttribute('href')")
                    .toString()
                    .endsWith("&code=" + form->state().rndcode));
        saveShot(form.get());

        // A category tab loads that category's listing.
        loaded.clear();
        auto *tabs = GuiTest::child<FlatTabStrip>(form.get(), "TabControl1");
        QTest::mouseClick(tabs->tabButton(4), Qt::LeftButton);  // "化妆品/美容"
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kLoadTimeout);
        QCOMPARE(loaded.first().at(0).toBool(), true);
        QCOMPARE(view->url().toString(), m_base + "/malllistsoft.aspx?kind=25&code=" + form->state().rndcode);
        QCOMPARE(runScript(view->page(), "document.querySelector('.cats a.on').textContent").toString(),
                 QString("化妆品/美容"));

        // A purchase link followed from the listing is kept in the click-out record.
        // It is kept with what the listing row says of the offer.
        const int before = int(recordOf(form.get()).size());
        const QStringList listed = runScript(view->page(), "var d = document.querySelector('a.btn').dataset;"
                                                           "[d.shop, d.product, d.price, d.rebateRate, d.rebate]")
                                       .toStringList();
        QCOMPARE(listed.size(), 5);
        QVERIFY(!listed.contains(QString()));
        loaded.clear();
        runScript(view->page(), "document.querySelector('a.btn').click(); true");
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kLoadTimeout);
        const QList<Clickout> clickouts = recordOf(form.get());
        QCOMPARE(int(clickouts.size()), before + 1);
        const Clickout &kept = clickouts.first();
        QCOMPARE(kept.kind, QString("mall"));
        QVERIFY2(kept.address.contains("/mallbuy.aspx"), qPrintable(kept.address));
        QCOMPARE(offerOf(kept), listed);
        // The offer's page is no listing: a link on it is no click-out.
        loaded.clear();
        runScript(view->page(), "location.reload(); true");
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kLoadTimeout);
        QCOMPARE(int(recordOf(form.get()).size()), before + 1);
        // Back to a listing through another category tab.
        loaded.clear();
        QTest::mouseClick(tabs->tabButton(0), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kLoadTimeout);

        // Links inside the page work in the browser itself.
        loaded.clear();
        runScript(view->page(), "document.querySelector('.top a[href=\"/ly.aspx\"]').click(); true");
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kLoadTimeout);
        QCOMPARE(view->url().path(), QString("/ly.aspx"));
        QVERIFY(Shell::opened().isEmpty());

        // The browser keeps its cookies and cache in memory: nothing written to disk.
        QCOMPARE(storedFiles(), filesBefore);
    }

    // A link that asks for a new window, clicked by the user, opens in the system browser; one a
    // script opens on its own does not.
    void newWindowLinkGoesToTheSystemBrowser()
    {
        auto form = GuiTest::makeForm(m_base);
        QWebEngineView *view = openMallPage(form.get());
        QVERIFY(view);

        const QString target = m_base + "/jfgift.aspx";
        runScript(view->page(), "window.open('" + target + "?popup=1'); true");
        QTest::qWait(300);
        QVERIFY(Shell::opened().isEmpty());

        // A link over the whole page, so that a click anywhere lands on it.
        runScript(view->page(),
                  "var a = document.createElement('a'); a.href = '" + target + "'; a.target = '_blank';"
                  "a.textContent = 'x'; a.style.cssText = '" + kOverThePage + "'; document.body.appendChild(a); true");
        QWidget *surface = view->focusProxy() ? view->focusProxy() : view;
        QTest::qWait(200);
        QTest::mouseClick(surface, Qt::LeftButton, {}, surface->rect().center());
        QTRY_COMPARE_WITH_TIMEOUT(Shell::opened(), QStringList{target}, 20000);
        // The page itself stays where it was.
        QCOMPARE(view->url().path(), QString("/malllistsoft.aspx"));
        // The service's own page is no purchase; an offer opened the same way is one.
        const int before = int(recordOf(form.get()).size());
        const QString offer = m_base + "/mallbuy.aspx?offer=1&code=" + form->state().rndcode;
        runScript(view->page(), "document.querySelector('a[target=_blank]').href = '" + offer + "'; true");
        QTest::qWait(100);
        QTest::mouseClick(surface, Qt::LeftButton, {}, surface->rect().center());
        QTRY_COMPARE_WITH_TIMEOUT(Shell::opened(), (QStringList{target, offer}), 20000);
        const QList<Clickout> kept = recordOf(form.get());
        QCOMPARE(int(kept.size()), before + 1);
        QCOMPARE(kept.first().address, offer);
    }

    // A page that cannot be loaded shows our Chinese page with a retry link; the context menu
    // offers only back, forward and reload there (no "View page source").
    void failedLoadAndContextMenu()
    {
        auto form = GuiTest::makeForm(m_base);
        QWebEngineView *view = openMallPage(form.get());
        QVERIFY(view);

        const QString closed = QStringLiteral("http://127.0.0.1:9/malllistsoft.aspx");
        form->mallPage()->WebBrowser1()->navigate(closed);
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), QString("网络连接失败"), kLoadTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(runScript(view->page(), "document.body.innerText").toString().contains(
                                     QString("网络连接失败，请检查网络连接是否正常。")),
                                 20000);
        QCOMPARE(runScript(view->page(), "document.getElementById('retry').href").toString(), closed);
        QCOMPARE(runScript(view->page(), "document.getElementById('retry').textContent").toString(), QString("重试"));
        // The browser's own page and its retry link are no purchase.
        const int before = int(recordOf(form.get()).size());
        runScript(view->page(), "document.getElementById('retry').click(); true");
        QTest::qWait(500);
        QCOMPARE(int(recordOf(form.get()).size()), before);

        QWidget *surface = view->focusProxy() ? view->focusProxy() : view;
        QTest::qWait(200);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), surface->mapToGlobal(QPoint(5, 5)));
        QTest::mousePress(surface, Qt::RightButton, {}, QPoint(5, 5));
        QTest::mouseRelease(surface, Qt::RightButton, {}, QPoint(5, 5));
        QCoreApplication::sendEvent(surface, &menuEvent);
        QMenu *menu = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((menu = view->findChild<QMenu *>("WebViewMenu")) != nullptr, 20000);
        QStringList texts;
        for (QAction *a : menu->actions()) {
            if (!a->isSeparator())
                texts << a->text();
        }
        QCOMPARE(texts, (QStringList{"后退", "前进", "刷新"}));
        menu->close();
    }

    // While a listing is on its way the browser shows nothing of it: "正在加载…" stands over
    // it until the listing is shown, and is gone when the failure page shows instead.
    void loadingPanelWhileTheListingLoads()
    {
        // A page has less time to answer than in the program, so that waiting past it is short.
        constexpr int answerLimit = 1500;
        WebView::setAnswerLimit(answerLimit);
        ListingService service;
        service.plan({ListingService::Listing::Held});
        auto form = GuiTest::makeForm(service.base());
        auto *panel = GuiTest::child<QLabel>(form.get(), "MallLoading");
        QVERIFY(panel);
        QVERIFY(panel->isHidden());

        GuiTest::child<QTabWidget>(form.get(), "PageControl1")->setCurrentIndex(3);
        QWebEngineView *view = engineView(form.get());
        QVERIFY(view);
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        QTRY_COMPARE_WITH_TIMEOUT(service.listings(), 1, kLoadTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), kPageTimeout);
        QCOMPARE(panel->text(), QString("正在加载…"));
        // Over the middle of the browser, above it.
        WebView *browser = form->mallPage()->WebBrowser1();
        QCOMPARE(panel->parentWidget(), browser->parentWidget());
        QVERIFY(browser->geometry().contains(panel->geometry()));
        QVERIFY((panel->geometry().center() - browser->geometry().center()).manhattanLength() <= 2);
        QVERIFY(panel->parentWidget()->children().indexOf(panel) > panel->parentWidget()->children().indexOf(browser));
        QVERIFY(loaded.isEmpty());
        // A listing on a slow line is no page that stopped answering: held well past the time a
        // page has to answer, it is still awaited, not dropped.
        QTest::qWait(answerLimit * 2 + 500);
        QVERIFY(loaded.isEmpty());
        QVERIFY(panel->isVisible());
        QCOMPARE(service.listings(), 1);

        service.release();
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kPageTimeout);
        QCOMPARE(view->title(), ListingService::title(1));
        QTRY_VERIFY_WITH_TIMEOUT(panel->isHidden(), kPageTimeout);

        // A listing that cannot be loaded: the failure page, and no panel over it.
        form->mallPage()->WebBrowser1()->navigate(QStringLiteral("http://127.0.0.1:9/malllistsoft.aspx"));
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), kFailureTitle, kPageTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(panel->isHidden(), kPageTimeout);
        QVERIFY(!browser->isLoading());
    }

    // A listing load that is stopped before the listing came (the buyer left it): the failure
    // page with its retry link, not a blank or half page. A load left for another listing is
    // no failure: the other listing shows, and the failure page never came between.
    void abortedLoad_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("stopped") << true;
        QTest::newRow("left for another listing") << false;
    }

    void abortedLoad()
    {
        QFETCH(bool, stopped);
        ListingService service;
        service.plan({ListingService::Listing::Held});
        auto form = GuiTest::makeForm(service.base());
        GuiTest::child<QTabWidget>(form.get(), "PageControl1")->setCurrentIndex(3);
        QWebEngineView *view = engineView(form.get());
        QVERIFY(view);
        QStringList titles;
        connect(view, &QWebEngineView::titleChanged, this, [&titles](const QString &title) { titles << title; });
        QTRY_COMPARE_WITH_TIMEOUT(service.listings(), 1, kLoadTimeout);
        auto *panel = GuiTest::child<QLabel>(form.get(), "MallLoading");
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), kPageTimeout);
        const QString first = form->mallPage()->WebBrowser1()->address();

        if (stopped) {
            view->page()->triggerAction(QWebEnginePage::Stop);
            QTRY_COMPARE_WITH_TIMEOUT(view->title(), kFailureTitle, kPageTimeout);
            QCOMPARE(runScript(view->page(), "document.getElementById('retry').href").toString(), first);
        } else {
            QSignalSpy loaded(view, &QWebEngineView::loadFinished);
            QTest::mouseClick(GuiTest::child<FlatTabStrip>(form.get(), "TabControl1")->tabButton(4), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(loaded.contains(QVariantList{true}), kPageTimeout);
            QCOMPARE(view->title(), ListingService::title(2));
            QCOMPARE(view->url().query(), "kind=25&code=" + form->state().rndcode);
            // Nothing more comes after the other listing.
            runScript(view->page(), "true");
            QCOMPARE(view->title(), ListingService::title(2));
        }
        QVERIFY2(stopped == titles.contains(kFailureTitle), qPrintable(titles.join(", ")));
        QTRY_VERIFY_WITH_TIMEOUT(panel->isHidden(), kPageTimeout);
        service.release();
    }

    // A listing whose script never ends stops its page answering: the page is dropped with its
    // render process and the failure page shows; the listings asked for afterwards show.
    void hangingListingIsDropped()
    {
        WebView::setAnswerLimit(1500);
        ListingService service;
        service.plan({ListingService::Listing::Hanging});
        auto form = GuiTest::makeForm(service.base());
        GuiTest::child<QTabWidget>(form.get(), "PageControl1")->setCurrentIndex(3);
        QWebEngineView *view = engineView(form.get());
        QVERIFY(view);
        QPointer<QWebEnginePage> hung = view->page();
        qint64 hungProcess = 0;
        connect(hung.data(), &QWebEnginePage::renderProcessPidChanged, this, [&hungProcess](qint64 pid) {
            if (pid > 0)
                hungProcess = pid;
        });
        QTRY_COMPARE_WITH_TIMEOUT(service.listings(), 1, kLoadTimeout);
        // The process the listing went to (followed should the page move to another).
        QTRY_VERIFY_WITH_TIMEOUT(hung && (hungProcess = hung->renderProcessPid()) > 0, kPageTimeout);

        QTRY_COMPARE_WITH_TIMEOUT(view->title(), kFailureTitle, kPageTimeout);
        QVERIFY(hung.isNull());
        QVERIFY(view->page());
        QCOMPARE(runScript(view->page(), "document.getElementById('retry').href").toString(),
                 form->mallPage()->WebBrowser1()->address());
        auto *panel = GuiTest::child<QLabel>(form.get(), "MallLoading");
        QTRY_VERIFY_WITH_TIMEOUT(panel->isHidden(), kPageTimeout);
#ifdef Q_OS_UNIX
        // The stuck render process has ended.
        QVERIFY(hungProcess > 0);
        QVERIFY(hungProcess != view->page()->renderProcessPid());
        QTRY_VERIFY_WITH_TIMEOUT(kill(pid_t(hungProcess), 0) != 0 && errno == ESRCH, kPageTimeout);
#endif

        // The next listings are shown, and answer.
        auto *tabs = GuiTest::child<FlatTabStrip>(form.get(), "TabControl1");
        for (int tab : {4, 0}) {
            QSignalSpy loaded(view, &QWebEngineView::loadFinished);
            QTest::mouseClick(tabs->tabButton(tab), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(loaded.contains(QVariantList{true}), kPageTimeout);
            QCOMPARE(view->title(), ListingService::title(service.listings()));
            QCOMPARE(runScript(view->page(), "document.title").toString(), view->title());
        }
        QCOMPARE(service.listings(), 3);
    }

    // An offer followed from the listing is a click-out once the navigation to it reached the
    // shop: its page, or the page its redirects end on, loaded. A link nothing answers on, or
    // one the shop answers with an HTTP error the engine reports as a failed load, is no
    // click-out. Coming back to the offer's page (a reload, back and forward) keeps no second.
    void offerKeptOnceItsPageLoaded_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("kept");
        QTest::newRow("page loads") << "loads" << true;
        QTest::newRow("connection refused") << "refused" << false;
        QTest::newRow("HTTP 404") << "missing" << false;
        QTest::newRow("redirected to a page that loads") << "moved" << true;
    }

    void offerKeptOnceItsPageLoaded()
    {
        QFETCH(QString, row);
        QFETCH(bool, kept);
        QFile::remove(ClickoutLog::defaultPath());
        OfferService service;
        auto form = GuiTest::makeForm(service.base());
        QWebEngineView *view = openMallPage(form.get());
        QVERIFY(view);
        QCOMPARE(view->title(), QString("listing"));
        // The buyer's own click (the browser lets back and forward skip pages left without
        // one), on the row's link laid over the page.
        runScript(view->page(), "document.getElementById('" + row + "').style.cssText = '" + kOverThePage + "'; true");
        QWidget *surface = view->focusProxy() ? view->focusProxy() : view;
        QTest::qWait(200);
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        QTest::mouseClick(surface, Qt::LeftButton, {}, surface->rect().center());
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kPageTimeout);
        // The engine's own verdict on the load.
        QCOMPARE(loaded.first().at(0).toBool(), kept);
        if (!kept) {
            QTRY_COMPARE_WITH_TIMEOUT(view->title(), kFailureTitle, kPageTimeout);
            QVERIFY(recordOf(form.get()).isEmpty());
            return;
        }
        QCOMPARE(view->title(), QString("shop"));
        QTRY_COMPARE_WITH_TIMEOUT(int(recordOf(form.get()).size()), 1, kPageTimeout);
        const Clickout clickout = recordOf(form.get()).first();
        QCOMPARE(clickout.kind, QString("mall"));
        QCOMPARE(clickout.address, service.offer(row));
        QCOMPARE(offerOf(clickout), OfferService::facts(row));

        const QUrl shopPage = view->url();
        for (const QWebEnginePage::WebAction action : {QWebEnginePage::Reload, QWebEnginePage::Back, QWebEnginePage::Forward}) {
            loaded.clear();
            view->page()->triggerAction(action);
            QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kPageTimeout);
            QCOMPARE(view->url().path(), action == QWebEnginePage::Back ? QString("/malllistsoft.aspx") : shopPage.path());
        }
        QCOMPARE(int(recordOf(form.get()).size()), 1);
    }

    // "重试" on the failure page of an offer that did not open follows that offer again: kept,
    // with the listing's facts, once its page loads.
    void retriedOfferKeptOnceItLoads()
    {
        QFile::remove(ClickoutLog::defaultPath());
        OfferService service;
        auto form = GuiTest::makeForm(service.base());
        QWebEngineView *view = openMallPage(form.get());
        QVERIFY(view);
        runScript(view->page(), "document.getElementById('missing').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), kFailureTitle, kPageTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(runScript(view->page(), "document.getElementById('retry').href").toString(),
                                  service.offer("missing"), kPageTimeout);
        QVERIFY(recordOf(form.get()).isEmpty());

        service.findMissing();
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        runScript(view->page(), "document.getElementById('retry').click(); true");
        QTRY_VERIFY_WITH_TIMEOUT(loaded.contains(QVariantList{true}), kPageTimeout);
        QCOMPARE(view->title(), QString("shop"));
        QTRY_COMPARE_WITH_TIMEOUT(int(recordOf(form.get()).size()), 1, kPageTimeout);
        const Clickout clickout = recordOf(form.get()).first();
        QCOMPARE(clickout.address, service.offer("missing"));
        QCOMPARE(offerOf(clickout), OfferService::facts("missing"));
    }

    // A render process that ends under a listing (crashed, killed) leaves the failure page, not
    // an empty view; the next listing loads.
    void endedRenderProcessShowsTheFailurePage()
    {
#ifndef Q_OS_UNIX
        QSKIP("ends the render process with a POSIX signal");
#else
        ListingService service;
        auto form = GuiTest::makeForm(service.base());
        QWebEngineView *view = openMallPage(form.get());
        QVERIFY(view);
        QCOMPARE(view->title(), ListingService::title(1));
        const qint64 process = view->page()->renderProcessPid();
        QVERIFY(process > 0);

        QCOMPARE(kill(pid_t(process), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), kFailureTitle, kPageTimeout);
        QCOMPARE(runScript(view->page(), "document.getElementById('retry').href").toString(),
                 form->mallPage()->WebBrowser1()->address());

        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        QTest::mouseClick(GuiTest::child<FlatTabStrip>(form.get(), "TabControl1")->tabButton(4), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(loaded.contains(QVariantList{true}), kPageTimeout);
        QCOMPARE(view->title(), ListingService::title(2));
#endif
    }
#else
private slots:
    void needsTheBrowserEngine() { QSKIP("built without Qt WebEngine (KESTROVA_WEBENGINE off)"); }
#endif
};

KESTROVA_TEST_MAIN(TestMallWebEngine)
#include "test_mall_webengine.moc"
