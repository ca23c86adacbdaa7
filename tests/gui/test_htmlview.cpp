// The mall page's own view (litehtml) against a fake service: the listing drawn, its links
// (offers to the system browser and the click-out record, categories in the view), images
// through the program's client decoded off the window's thread, the failure page and 重试,
// a new navigation cancelling the last, scrolling, and hostile pages that must neither freeze
// the window nor bring it down.

#include "FakeService.h"
#include "GuiTestUtil.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "core/ClickoutLog.h"
#include "core/ClickoutRecord.h"
#include "core/Client.h"
#include "mall/MallPage.h"
#include "platform/Shell.h"
#include "platform/WebView.h"
#include "service/HttpClient.h"

#ifdef KESTROVA_LITEHTML
#include "platform/HtmlView.h"
#endif

#include <QAbstractScrollArea>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#ifdef KESTROVA_LITEHTML
namespace {

// A listing as the service writes it: the category strip, a table of offers whose buy links
// carry what the row says of the offer, the service's own style.
QString Listing(const QString &extra = QString())
{
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>商城返利</title><style>"
               "body{margin:0;font:13px/1.5 sans-serif;color:#333;background:#f6f7f9}"
               "table{border-collapse:collapse;width:100%;background:#fff}"
               "th,td{border-bottom:1px solid #e4e4e4;padding:3px 6px;text-align:left}"
               ".btn{display:inline-block;background:#d9472b;color:#fff;padding:1px 8px;border-radius:3px;"
               "text-decoration:none;font:inherit}"
               ".tall{height:3000px}"
               "</style></head><body>"
               "<p class=\"cats\"><a id=\"all\" href=\"/malllistsoft.aspx?kind=&amp;code=X\">全部</a>"
               "<a id=\"cat4\" href=\"malllistsoft.aspx?kind=4&amp;code=X\">综合百货</a>"
               "<a id=\"away\" href=\"http://127.0.0.2:9/shop\">别处</a>"
               "<a id=\"mail\" href=\"mailto:a@b.c\">邮件</a></p>"
               "<h2>综合百货</h2><table><tr><th>商城 / 商品</th><th>价格</th><th>返利</th><th></th></tr>"
               "<tr><td>甲商城：电饭煲</td><td>199.00 元</td><td>6%（11.94 元）</td><td>"
               "<a class=\"btn\" id=\"offer\" href=\"/mallbuy.aspx?offer=3&amp;code=X\" data-shop=\"甲商城\" "
               "data-product=\"电饭煲\" data-price=\"199.00\" data-rebate-rate=\"6\" data-rebate=\"11.94\">去购买</a>"
               "</td></tr></table><p><span id=\"same\">去购买</span></p>%1<form action=\"/submit.aspx\"><button id=\"send\" type=\"submit\">提交</button>"
               "</form><div class=\"tall\">页尾</div></body></html>")
        .arg(extra);
}

QByteArray Png(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace
#endif

class TestHtmlView : public QObject
{
    Q_OBJECT

#ifdef KESTROVA_LITEHTML
private:
    struct Fixture
    {
        FakeService service;
        std::unique_ptr<TForm1> form;
        HtmlView *view = nullptr;
    };

    // The main window on the mall page, its view the litehtml one, the listing shown.
    static void open(Fixture &f, const QString &listing = Listing())
    {
        f.service.setReply("/malllistsoft.aspx", listing);
        f.form = GuiTest::makeForm(f.service.base());
        f.form->resize(900, 700);
        GuiTest::child<QTabWidget>(f.form.get(), "PageControl1")->setCurrentIndex(3);
        f.view = qobject_cast<HtmlView *>(f.form->mallPage()->WebBrowser1());
        QVERIFY(f.view);
        QTRY_VERIFY(!f.view->documentText().isEmpty());
        QVERIFY(!f.view->isLoading());
    }

    static QString at(const Fixture &f, const QString &path)
    {
        return f.service.base() + path;
    }

    static QPoint centre(HtmlView *view, const QString &selector)
    {
        const QList<QRect> boxes = view->boxes(selector);
        return boxes.isEmpty() ? QPoint(-1, -1) : boxes.first().center();
    }

    static QWidget *viewport(HtmlView *view)
    {
        return GuiTest::child<QAbstractScrollArea>(view, "HtmlViewArea")->viewport();
    }

    // A click at `at` (view coordinates) on the page.
    static void click(HtmlView *view, const QPoint &at)
    {
        QWidget *surface = viewport(view);
        QTest::mouseClick(surface, Qt::LeftButton, {}, surface->mapFrom(view, at));
    }

private slots:
    void init()
    {
        GuiTest::writeSettings({});
        GuiTest::startRecording();
        WebView::setRecording(true);
        WebView::setHtmlViewWanted(true);
        HtmlView::setImageDecodedHook({});
    }

    void cleanup()
    {
        WebView::setHtmlViewWanted(false);
        HtmlView::setImageDecodedHook({});
        Shell::setBrowserAccepts(true);
    }

    // The listing comes through the program's client and is drawn: its text laid out, taller
    // than the view, something other than the background on screen.
    void listingIsDrawn()
    {
        Fixture f;
        open(f);
        QCOMPARE(f.service.count("/malllistsoft.aspx"), 1);
        QVERIFY(f.view->documentText().contains("甲商城：电饭煲"));
        QVERIFY(f.view->documentSize().height() > f.view->height());
        const QRect offer = f.view->boxes("#offer").value(0);
        QVERIFY(offer.isValid());
        QVERIFY(f.view->rect().contains(offer));
        // "font: inherit" on the button: its text in the page's font, as wide as elsewhere.
        QCOMPARE(offer.width(), f.view->boxes("#same").value(0).width());
        // The offer's red button is drawn where its box is.
        const QImage shot = f.view->grab().toImage();
        GuiTest::saveShot(f.view, "htmlview-listing");
        const qreal ratio = shot.devicePixelRatio();
        const QColor button = shot.pixelColor((offer.topLeft() + QPoint(-4, offer.height() / 2)) * ratio);
        QCOMPARE(button, QColor("#d9472b"));
        int painted = 0;
        for (int y = 0; y < shot.height(); y += 3) {
            for (int x = 0; x < shot.width(); x += 3)
                painted += shot.pixelColor(x, y) != QColor(Qt::white) && shot.pixelColor(x, y) != QColor("#f6f7f9");
        }
        QVERIFY2(painted > 100, qPrintable(QString::number(painted)));
    }

    // Which link goes where: an offer (its five facts with it) and a link to another host to
    // the system browser, a click-out once the browser took it; a category of the service's
    // host in the view, reported once its page has loaded; a mail link and the form's button
    // nowhere.
    void linksGoWhereTheyLead_data()
    {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("outside");     // opened in the system browser; empty: none
        QTest::addColumn<QString>("inside");      // loaded in the view; empty: none
        QTest::addColumn<QStringList>("offer");   // the click-out's facts when one is kept
        QTest::addColumn<bool>("accepts");
        const QStringList facts{"甲商城", "电饭煲", "199.00", "6", "11.94"};
        QTest::newRow("offer") << "#offer" << "/mallbuy.aspx?offer=3&code=X" << QString() << facts << true;
        QTest::newRow("offer, browser refuses") << "#offer" << "/mallbuy.aspx?offer=3&code=X" << QString()
                                                << QStringList() << false;
        QTest::newRow("another host") << "#away" << "http://127.0.0.2:9/shop" << QString()
                                      << QStringList{"", "", "", "", ""} << true;
        QTest::newRow("category") << "#cat4" << QString() << "/malllistsoft.aspx?kind=4&code=X" << QStringList()
                                  << true;
        QTest::newRow("mail") << "#mail" << QString() << QString() << QStringList() << true;
        QTest::newRow("form button") << "#send" << QString() << QString() << QStringList() << true;
    }

    void linksGoWhereTheyLead()
    {
        QFETCH(QString, selector);
        QFETCH(QString, outside);
        QFETCH(QString, inside);
        QFETCH(QStringList, offer);
        QFETCH(bool, accepts);
        QFile::remove(ClickoutLog::defaultPath());
        Fixture f;
        open(f);
        GuiTest::startRecording();
        Shell::setBrowserAccepts(accepts);
        QSignalSpy followed(f.view, &WebView::linkFollowed);
        const int listings = f.service.count("/malllistsoft.aspx");
        const QString from = f.view->address();
        const QPoint point = centre(f.view, selector);
        QVERIFY(f.view->rect().contains(point));
        click(f.view, point);

        const QString outsideAddress = outside.startsWith('/') ? at(f, outside) : outside;
        QCOMPARE(Shell::takeOpened(), outside.isEmpty() || !accepts ? QStringList() : QStringList{outsideAddress});
        if (!inside.isEmpty()) {
            QTRY_COMPARE(followed.size(), 1);
            QCOMPARE(followed[0][0].toString(), at(f, inside));
            QCOMPARE(followed[0][1].toString(), from);
            QCOMPARE(f.service.count("/malllistsoft.aspx"), listings + 1);
            QCOMPARE(f.service.requests().last().target, inside.toUtf8());
        } else {
            QCOMPARE(followed.size(), !outside.isEmpty() && accepts ? 1 : 0);
        }
        bool idle = false;
        f.form->client().clickoutRecord().whenIdle(this, [&idle] { idle = true; });
        QTRY_VERIFY(idle);
        QTest::qWait(20);
        QCOMPARE(f.service.count("/submit.aspx"), 0);
        const QList<Clickout> rows = ClickoutLog().all();
        QCOMPARE(rows.size(), offer.isEmpty() ? 0 : 1);
        if (!offer.isEmpty()) {
            QCOMPARE(rows[0].kind, QString("mall"));
            QCOMPARE(rows[0].address, outsideAddress);
            QCOMPARE((QStringList{rows[0].shop, rows[0].itemName, rows[0].price, rows[0].rebateRate,
                                  rows[0].rebateAmount}),
                     offer);
        }
    }

    // The hand over a link, and :hover drawn.
    void hoverShowsTheHandAndRedraws()
    {
        Fixture f;
        open(f, Listing("<style>#all:hover{background:#00ff00}</style>"));
        const QPoint link = centre(f.view, "#all");
        QWidget *surface = viewport(f.view);
        QTest::mouseMove(surface, surface->mapFrom(f.view, link));
        QTRY_COMPARE(surface->cursor().shape(), Qt::PointingHandCursor);
        QTRY_COMPARE(f.view->grab().toImage().pixelColor(f.view->boxes("#all")[0].topLeft() + QPoint(1, 1)),
                     QColor("#00ff00"));
        QTest::mouseMove(surface, surface->mapFrom(f.view, centre(f.view, "h2")));
        QTRY_COMPARE(surface->cursor().shape(), Qt::ArrowCursor);
    }

    // A view made narrower lays the page out again for its new width.
    void resizeLaysThePageOutAgain()
    {
        Fixture f;
        open(f);
        std::unique_ptr<WebView> own(WebView::create(nullptr, &f.form->client().http()));
        auto *view = qobject_cast<HtmlView *>(own.get());
        QVERIFY(view);
        view->resize(800, 500);
        view->show();
        view->navigate(f.view->address());
        QTRY_VERIFY(!view->documentText().isEmpty());
        const QRect before = view->boxes("#offer").value(0);
        const int width = view->documentSize().width();
        view->resize(600, 500);
        QTRY_VERIFY(view->documentSize().width() < width - 150);
        QVERIFY(view->boxes("#offer").value(0).right() < before.right() - 150);
        QVERIFY(view->rect().contains(view->boxes("#offer").value(0)));
    }

    // Keys and the wheel move the page; the scroll bar follows.
    void keysAndWheelScroll()
    {
        Fixture f;
        open(f);
        QWidget *surface = viewport(f.view);
        auto *area = GuiTest::child<QAbstractScrollArea>(f.view, "HtmlViewArea");
        const int max = area->verticalScrollBar()->maximum();
        QVERIFY(max > 0);
        QCOMPARE(max, f.view->documentSize().height() - surface->height());
        QTest::keyClick(area, Qt::Key_End);
        QCOMPARE(f.view->scrollY(), max);
        QTest::keyClick(area, Qt::Key_Home);
        QCOMPARE(f.view->scrollY(), 0);
        QTest::keyClick(area, Qt::Key_Down);
        const int line = f.view->scrollY();
        QVERIFY(line > 0);
        QTest::keyClick(area, Qt::Key_PageDown);
        QVERIFY(f.view->scrollY() >= line + surface->height() - 1);
        QTest::keyClick(area, Qt::Key_PageUp);
        QCOMPARE(f.view->scrollY(), line);
        QTest::keyClick(area, Qt::Key_Space);
        QVERIFY(f.view->scrollY() > line);
        QTest::keyClick(area, Qt::Key_Home);
        const int offerTop = f.view->boxes("#offer")[0].top();
        const QPoint inside = surface->rect().center();
        QWheelEvent wheel(inside, surface->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(surface, &wheel);
        QVERIFY(f.view->scrollY() > 0);
        // What is shown moves with it: the offer's box is higher by as much.
        QCOMPARE(f.view->boxes("#offer")[0].top(), offerTop - f.view->scrollY());
    }

    // Images come through the program's client and are decoded on another thread; one that
    // fails (no such file, not an image) draws nothing and the page is still there.
    void imagesAreFetchedAndDecodedOffTheWindowsThread()
    {
        struct Decoded
        {
            QString address;
            QThread *thread;
            bool ok;
        };
        QMutex mutex;
        QList<Decoded> decoded;
        HtmlView::setImageDecodedHook([&](const QString &address, QThread *thread, bool ok) {
            QMutexLocker lock(&mutex);
            decoded.append({address, thread, ok});
        });
        Fixture f;
        f.service.setRawReply("/img/red.png", Png(QSize(40, 20), Qt::red));
        f.service.setRawReply("/img/bad.png", "not an image");
        f.service.setStatus("/img/gone.png", 404);
        open(f, Listing("<p><img id=\"red\" src=\"/img/red.png\"><img id=\"bad\" src=\"img/bad.png\" width=\"30\" "
                        "height=\"30\"><img id=\"gone\" src=\"/img/gone.png\" width=\"30\" height=\"30\"></p>"));
        QTRY_COMPARE(f.view->boxes("#red").value(0).size(), QSize(40, 20));
        QTRY_COMPARE(f.service.count("/img/gone.png"), 1);
        QCOMPARE(f.service.count("/img/red.png"), 1);
        QCOMPARE(f.service.count("/img/bad.png"), 1);
        QTRY_COMPARE([&] { QMutexLocker lock(&mutex); return decoded.size(); }(), 2);
        {
            QMutexLocker lock(&mutex);
            for (const Decoded &d : decoded) {
                QVERIFY(d.thread != QCoreApplication::instance()->thread());
                QCOMPARE(d.ok, d.address.endsWith("red.png"));
            }
        }
        const QImage shot = f.view->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        QCOMPARE(shot.pixelColor(f.view->boxes("#red")[0].center() * ratio), QColor(Qt::red));
        for (const char *failed : {"#bad", "#gone"}) {
            const QRect box = f.view->boxes(failed).value(0);
            QCOMPARE(box.size(), QSize(30, 30));
            QCOMPARE(shot.pixelColor(box.center() * ratio), QColor("#f6f7f9"));
        }
        QVERIFY(f.view->documentText().contains("甲商城：电饭煲"));
    }

    // A linked style sheet comes through the program's client and applies; one that fails
    // leaves the page as it is.
    void styleSheetsComeThroughTheClient()
    {
        Fixture f;
        f.service.setReply("/style/page.css", "h2{height:321px}");
        f.service.setStatus("/style/gone.css", 404);
        open(f, Listing("<link rel=\"stylesheet\" href=\"style/page.css\"><link rel=\"stylesheet\" "
                        "href=\"/style/gone.css\">"));
        QCOMPARE(f.service.count("/style/page.css"), 1);
        QCOMPARE(f.service.count("/style/gone.css"), 1);
        QCOMPARE(f.view->boxes("h2").value(0).height(), 321);
        QVERIFY(f.view->documentText().contains("甲商城：电饭煲"));
    }

    // A page that cannot be loaded shows the failure page; 重试 loads it again.
    void failurePageAndRetry()
    {
        Fixture f;
        f.service.setStatus("/malllistsoft.aspx", 500);
        f.form = GuiTest::makeForm(f.service.base());
        f.form->resize(900, 700);
        GuiTest::child<QTabWidget>(f.form.get(), "PageControl1")->setCurrentIndex(3);
        f.view = qobject_cast<HtmlView *>(f.form->mallPage()->WebBrowser1());
        QVERIFY(f.view);
        QSignalSpy loading(f.view, &WebView::loadingChanged);
        QVERIFY(f.view->isLoading());
        QTRY_VERIFY(f.view->documentText().contains("网络连接失败，请检查网络连接是否正常。"));
        QVERIFY(!f.view->isLoading());
        QCOMPARE(loading.size(), 1);
        QCOMPARE(loading[0][0].toBool(), false);
        QVERIFY(f.view->documentText().contains("重试"));

        f.service.setStatus("/malllistsoft.aspx", 200);
        f.service.setReply("/malllistsoft.aspx", Listing());
        click(f.view, centre(f.view, "#retry"));
        QVERIFY(f.view->isLoading());
        QTRY_VERIFY(f.view->documentText().contains("甲商城：电饭煲"));
        QVERIFY(!f.view->isLoading());
        QCOMPARE(f.service.count("/malllistsoft.aspx"), 2);
    }

    // A new navigation cancels the calls of the one before: its page is never sent for.
    void newNavigationCancelsTheLast()
    {
        Fixture f;
        open(f);
        f.service.setReply("/second.aspx", "<p>第二页</p>");
        HttpClient &http = f.form->client().http();
        QTRY_VERIFY(!http.busy());
        f.view->navigate(at(f, "/first.aspx"));
        f.view->navigate(at(f, "/second.aspx"));
        QCOMPARE(http.waitingCalls(), 1);
        QTRY_VERIFY(f.view->documentText().contains("第二页"));
        QCOMPARE(f.service.count("/first.aspx"), 0);
    }

    // Hostile pages: the window keeps turning while they are prepared, and nothing breaks.
    void hostilePagesNeverFreezeNorCrash_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("shows");  // text the page drawn must have
        // Each page starts with a long table, so that preparing it takes the worker a while
        // whatever the machine; the hostile part follows.
        QByteArray bulk = "<table>";
        while (bulk.size() < 600 * 1024)
            bulk += "<tr><td>前面的一行</td><td>1.00 元</td></tr>\n";
        bulk += "</table>";
        QByteArray nested = "<html><body>" + bulk + "<p>深处</p>";
        for (int i = 0; i < 100000; ++i)
            nested += "<div>";
        nested += "底</body></html>";
        QTest::newRow("100,000 nested div") << nested << "深处";
        QByteArray formatting = bulk + "<p>格式</p>";
        for (int i = 0; i < 30000; ++i)
            formatting += "<b id=" + QByteArray::number(i) + "><i><table><tr><td>";
        QTest::newRow("misnested formatting") << formatting << "格式";
        // Deeper as parsed than as written: formatting elements opened again, tables a stray
        // end tag leaves open.
        QByteArray reopened = bulk + "<p>重开</p>";
        for (int i = 0; i < 60000; ++i)
            reopened += "<p><b id=" + QByteArray::number(i) + "></p>";
        QTest::newRow("formatting opened again") << reopened << "重开";
        QByteArray tables = bulk + "<p>表格</p>";
        for (int i = 0; i < 2000; ++i)
            tables += "<div><table><tr><td>格</div>";
        QTest::newRow("tables left open") << tables << "表格";
        QByteArray huge = "<table>";
        while (huge.size() < 12 * 1024 * 1024)
            huge += "<tr><td>很长的一页</td><td class=\"num\">1.00 元</td></tr>\n";
        huge += "</table>";
        QTest::newRow("huge") << huge << "很长的一页";
        QByteArray broken = bulk + "<p>破损</p><table><td><tr><li><option>x<//<<a href=\"\"\"><img src=><style>a{{{{</style>"
                            "<svg><math><title></tr></body></html><p><p></div></div></span>";
        for (int i = 0; i < 2000; ++i)
            broken += "<a href=\"/x?" + QByteArray::number(i) + "\"><b>&amp;&#xFFFFFF;&#0;";
        QTest::newRow("broken") << broken << "破损";
    }

    void hostilePagesNeverFreezeNorCrash()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, shows);
        Fixture f;
        open(f);
        f.service.setRawReply("/hostile.aspx", page);
        int ticksWhilePrepared = 0;
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, this, [&] { ticksWhilePrepared += f.view->preparing(); });
        ticker.start();
        f.view->navigate(at(f, "/hostile.aspx"));
        QTRY_VERIFY(f.view->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!f.view->isLoading(), 120000);
        ticker.stop();
        QVERIFY2(ticksWhilePrepared > 0, "the window's loop did not run while the page was prepared");
        QVERIFY(f.view->documentText().contains(shows));
        // Still drawn and answering.
        QVERIFY(!f.view->grab().isNull());
        QTest::keyClick(GuiTest::child<QAbstractScrollArea>(f.view, "HtmlViewArea"), Qt::Key_End);
        f.view->navigate(at(f, "/malllistsoft.aspx"));
        QTRY_VERIFY_WITH_TIMEOUT(f.view->documentText().contains("甲商城"), 60000);
    }
#else
private slots:
    void needsLitehtml() { QSKIP("built without litehtml (KESTROVA_LITEHTML off)"); }
#endif
};

KESTROVA_TEST_MAIN(TestHtmlView)
#include "test_htmlview.moc"
