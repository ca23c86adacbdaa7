// The fourth page (category tabs and the embedded browser), the site links of the bottom bar
// and the start-up notice, driven through the real main window against a fake service.
// Navigations of the embedded browser, message boxes and shell opens are read from recorders.

#include "FakeService.h"
#include "FetchCall.h"
#include "GuiTestUtil.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "core/ClickoutLog.h"
#include "core/ClickoutRecord.h"
#include "mall/FlatTabStrip.h"
#include "mall/MallPage.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/WebView.h"

#include "service/HttpClient.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTcpServer>
#include <QTimer>
#include <QToolButton>

namespace {
// With KESTROVA_SHOTS set to a folder, windows are saved there as pictures for a look by eye.
void saveShot(QWidget *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("KESTROVA_SHOTS");
    if (!dir.isEmpty())
        window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
} // namespace

class TestMall : public QObject
{
    Q_OBJECT

private:
    static QTabWidget *pages(TForm1 *form) { return GuiTest::child<QTabWidget>(form, "PageControl1"); }
    static FlatTabStrip *tabs(TForm1 *form) { return GuiTest::child<FlatTabStrip>(form, "TabControl1"); }

    static QString listing(const FakeService &service, TForm1 *form, const QString &kind)
    {
        return service.base() + "/malllistsoft.aspx?kind=" + kind + "&code=" + form->state().rndcode;
    }

    static bool clickTab(TForm1 *form, const QString &caption)
    {
        FlatTabStrip *strip = tabs(form);
        for (int i = 0; i < strip->count(); ++i) {
            if (strip->tabText(i) == caption) {
                QTest::mouseClick(strip->tabButton(i), Qt::LeftButton);
                return true;
            }
        }
        return false;
    }

private slots:
    void init()
    {
        GuiTest::writeSettings({});
        GuiTest::startRecording();
        WebView::setRecording(true);
    }

    void cleanup()
    {
        MessageBox::setOnShow({});
    }

    // The browser is made when the page first needs it, not at start; with recording off this
    // is the real engine, which must not have started.
    void browserIsNotMadeAtStart()
    {
        WebView::setRecording(false);
        FakeService service;
        auto form = GuiTest::makeForm(service.base());
        QTest::qWait(50);
        QVERIFY(form->mallPage()->WebBrowser1() == nullptr);
        QVERIFY(form->findChild<WebView *>() == nullptr);
        QVERIFY(form->findChild<QWidget *>("WebBrowser1") == nullptr);
        QCOMPARE(tabs(form.get())->currentIndex(), 0);
        QVERIFY(tabs(form.get())->tabButton(0)->isChecked());
    }

    void openingThePageLoadsAllCategories()
    {
        FakeService service;
        auto form = GuiTest::makeForm(service.base());
        QCOMPARE(form->state().rndcode.size(), 12);
        pages(form.get())->setCurrentIndex(3);
        QCOMPARE(WebView::takeNavigated(), QStringList{listing(service, form.get(), "")});
        QVERIFY(WebView::takeNavigated().isEmpty());
        auto *browser = form->findChild<WebView *>("WebBrowser1");
        QVERIFY(browser);
        QVERIFY(browser->isVisible());
        // The browser sits below the tabs.
        QVERIFY(browser->mapTo(form.get(), QPoint(0, 0)).y()
                >= tabs(form.get())->mapTo(form.get(), QPoint(0, tabs(form.get())->height())).y());
        QVERIFY(MessageBox::shown().isEmpty());
        // The listing is a web page, not a service request.
        QCOMPARE(service.count("/malllistsoft.aspx"), 0);
    }

    void tabsInOrderSendTheirKind_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("kind");
        const QList<QPair<QString, QString>> table = {
            {"全部", ""},           {"综合百货", "4"},       {"服装/服饰", "5"},     {"团购返利", "2"},
            {"化妆品/美容", "25"},  {"家居/电器", "10"},     {"母婴/幼儿", "1"},     {"图书/音像", "3"},
            {"办公用品", "6"},      {"箱包/鞋类/配饰", "9"}, {"女性/内衣", "11"},    {"礼品/鲜花", "12"},
            {"健身/体育/运动", "14"}, {"成人用品", "17"},    {"汽车用品", "18"},     {"餐饮/饮料", "19"},
            {"机票/酒店", "21"},    {"电视购物", "22"},      {"手机/数码", "23"},    {"医药/保健", "24"},
            {"珠宝首饰", "26"},
        };
        for (int i = 0; i < table.size(); ++i)
            QTest::newRow(qPrintable(table[i].first)) << i << table[i].first << table[i].second;
    }

    void tabsInOrderSendTheirKind()
    {
        QFETCH(int, index);
        QFETCH(QString, caption);
        QFETCH(QString, kind);
        FakeService service;
        auto form = GuiTest::makeForm(service.base());
        pages(form.get())->setCurrentIndex(3);
        FlatTabStrip *strip = tabs(form.get());
        QCOMPARE(strip->count(), 21);
        QCOMPARE(strip->tabText(index), caption);
        // Start from another tab, so that the click is a change (also for the first tab).
        QVERIFY(clickTab(form.get(), strip->tabText(index == 20 ? 0 : index + 1)));
        WebView::takeNavigated();

        QVERIFY(clickTab(form.get(), caption));
        QCOMPARE(WebView::takeNavigated(), QStringList{listing(service, form.get(), kind)});
        QCOMPARE(strip->currentIndex(), index);
        QVERIFY(strip->tabButton(index)->isChecked());
        // Clicking the selected tab again loads it again.
        QVERIFY(clickTab(form.get(), caption));
        QCOMPARE(WebView::takeNavigated(), QStringList{listing(service, form.get(), kind)});
        QCOMPARE(strip->currentIndex(), index);
    }

    // The strip is one keyboard stop: arrows, Home and End choose and load a category, Enter
    // loads the one shown again, and the chosen tab carries a focus mark while the strip has
    // the keyboard.
    void stripWorksWithTheKeyboard()
    {
        FakeService service;
        auto form = GuiTest::makeForm(service.base());
        pages(form.get())->setCurrentIndex(3);
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        FlatTabStrip *strip = tabs(form.get());
        QCOMPARE(strip->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(strip->tabButton(1)->focusPolicy(), Qt::NoFocus);
        strip->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(strip->hasFocus());
        WebView::takeNavigated();
        const struct
        {
            Qt::Key key;
            int index;
            const char *kind;
        } steps[] = {{Qt::Key_Right, 1, "4"}, {Qt::Key_Down, 2, "5"}, {Qt::Key_Left, 1, "4"},
                     {Qt::Key_End, 20, "26"}, {Qt::Key_Return, 20, "26"}, {Qt::Key_Home, 0, ""}};
        for (const auto &step : steps) {
            QTest::keyClick(strip, step.key);
            QCOMPARE(strip->currentIndex(), step.index);
            QCOMPARE(WebView::takeNavigated(), QStringList{listing(service, form.get(), step.kind)});
            for (int i = 0; i < strip->count(); ++i)
                QCOMPARE(strip->tabButton(i)->property("focusMark").toBool(), i == step.index);
        }
        // Nothing before the first tab.
        QTest::keyClick(strip, Qt::Key_Left);
        QCOMPARE(strip->currentIndex(), 0);
        QVERIFY(WebView::takeNavigated().isEmpty());
        strip->clearFocus();
        QVERIFY(!strip->tabButton(0)->property("focusMark").toBool());
    }

    void pageOpenedTwiceLoadsAllCategoriesAndShowsThem()
    {
        FakeService service;
        auto form = GuiTest::makeForm(service.base());
        pages(form.get())->setCurrentIndex(3);
        QVERIFY(clickTab(form.get(), "母婴/幼儿"));
        pages(form.get())->setCurrentIndex(0);
        pages(form.get())->setCurrentIndex(3);
        QCOMPARE(WebView::takeNavigated(), (QStringList{listing(service, form.get(), ""),
                                                        listing(service, form.get(), "1"),
                                                        listing(service, form.get(), "")}));
        // The strip shows what the listing shows: all categories.
        QCOMPARE(tabs(form.get())->currentIndex(), 0);
        QVERIFY(tabs(form.get())->tabButton(0)->isChecked());
        QVERIFY(!tabs(form.get())->tabButton(6)->isChecked());
    }

    void gateRefusingThePageNavigatesNothing()
    {
        FakeService service;
        auto form = GuiTest::makeForm(service.base());
        form->state().loginsee = "1";
        pages(form.get())->setCurrentIndex(3);
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QString("登录后才可以查看！"));
        QCOMPARE(pages(form.get())->currentIndex(), 0);
        QVERIFY(WebView::navigated().isEmpty());
        QVERIFY(form->mallPage()->WebBrowser1() == nullptr);
    }

    void tabIndexOutsideTheTableDoesNothing()
    {
        FakeService service;
        auto form = GuiTest::makeForm(service.base());
        pages(form.get())->setCurrentIndex(3);
        WebView::takeNavigated();
        form->mallPage()->TabControl1Change(21);
        form->mallPage()->TabControl1Change(-1);
        tabs(form.get())->setCurrentIndex(21);
        QVERIFY(WebView::navigated().isEmpty());
        QVERIFY(MessageBox::shown().isEmpty());
        QCOMPARE(tabs(form.get())->currentIndex(), 0);
    }

    // Without the engine (and under the recorder) the page shows the address as a link that
    // opens in the system browser.
    void linkViewOpensTheListingInTheSystemBrowser()
    {
        FakeService service;
        auto form = GuiTest::makeForm(service.base());
        pages(form.get())->setCurrentIndex(3);
        QVERIFY(clickTab(form.get(), "珠宝首饰"));
        auto *link = GuiTest::child<QLabel>(form.get(), "WebViewLink");
        QVERIFY(link);
        QVERIFY(link->isVisible());
        QCOMPARE(link->text(), listing(service, form.get(), "26"));
        saveShot(form.get(), "mall-link-view");
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(Shell::takeOpened(), QStringList{listing(service, form.get(), "26")});
    }

    // An offer the browser sends to the system browser (a link asking for a new window, the
    // context menu) is a click-out only once the system browser took its address; one it
    // refused is reported and kept nowhere.
    void offerForTheSystemBrowserKeptOnlyWhenOpened_data()
    {
        QTest::addColumn<bool>("accepts");
        QTest::newRow("browser takes it") << true;
        QTest::newRow("browser refuses it") << false;
    }

    void offerForTheSystemBrowserKeptOnlyWhenOpened()
    {
        QFETCH(bool, accepts);
        QFile::remove(ClickoutLog::defaultPath());
        FakeService service;
        auto form = GuiTest::makeForm(service.base());
        pages(form.get())->setCurrentIndex(3);
        WebView *browser = form->mallPage()->WebBrowser1();
        QVERIFY(browser);
        Shell::setBrowserAccepts(accepts);
        const QString offer = service.base() + "/mallbuy.aspx?offer=7&code=" + form->state().rndcode;
        const QStringList facts{"乙商城", "台灯", "59.00", "5%", "2.95"};
        browser->openOutside(offer, listing(service, form.get(), ""), facts);

        QCOMPARE(Shell::takeOpened(), accepts ? QStringList{offer} : QStringList{});
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), accepts ? 0 : 1);
        if (!accepts)
            QCOMPARE(boxes[0].text, Shell::browserFailureText(offer));
        bool idle = false;
        form->client().clickoutRecord().whenIdle(this, [&idle] { idle = true; });
        QTRY_VERIFY(idle);
        const QList<Clickout> rows = ClickoutLog().all();
        QCOMPARE(rows.size(), accepts ? 1 : 0);
        if (accepts) {
            QCOMPARE(rows[0].kind, QString("mall"));
            QCOMPARE(rows[0].address, offer);
            QCOMPARE((QStringList{rows[0].shop, rows[0].itemName, rows[0].price, rows[0].rebateRate, rows[0].rebateAmount}),
                     facts);
        }
    }

    // The links are never gated and send no code.
    void bottomLinksOpenTheirPages_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("path");
        QTest::newRow("访问网站") << "lblweb" << "/";
        QTest::newRow("问题反馈") << "lblly" << "/ly.aspx";
        QTest::newRow("积分换礼") << "lbljfhl" << "/jfgift.aspx";
    }

    void bottomLinksOpenTheirPages()
    {
        QFETCH(QString, label);
        QFETCH(QString, path);
        FakeService service;
        auto form = GuiTest::makeForm(service.base());
        form->state().loginsee = "1";
        auto *link = GuiTest::child<QLabel>(form.get(), qPrintable(label));
        QVERIFY(link);
        if (label == "lbljfhl") {
            // Hidden until a login shows it.
            QVERIFY(link->isHidden());
            form->ShowSignedInBar("alice", "10", false);
        }
        QVERIFY(link->isVisible());
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(Shell::takeOpened(), QStringList{service.base() + path});
        QVERIFY(MessageBox::shown().isEmpty());
        QVERIFY(service.requests().isEmpty());
    }

    void notice_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opened");
        QTest::newRow("no bar") << "今天没有通知" << false << "" << "";
        QTest::newRow("empty reply") << "" << false << "" << "";
        QTest::newRow("text and bar") << "服务升级通知|" << true << "服务升级通知" << "";
        QTest::newRow("bar and web address")
            << "|http://127.0.0.1:9/news.aspx" << true << "" << "http://127.0.0.1:9/news.aspx";
        QTest::newRow("https address keeps later bars")
            << "新活动|https://127.0.0.1:9/a.aspx?x=1|2" << true << "新活动" << "https://127.0.0.1:9/a.aspx?x=1|2";
        QTest::newRow("ftp address") << "通知|ftp://127.0.0.1/x" << true << "通知" << "";
        QTest::newRow("script address") << "通知|javascript:alert(1)" << true << "通知" << "";
        QTest::newRow("relative address") << "通知|/ly.aspx" << true << "通知" << "";
        QTest::newRow("markup is text") << "<b>x</b>|" << true << "<b>x</b>" << "";
        QTest::newRow("address with line break") << "通知| http://127.0.0.1:9/n.aspx\r\n" << true << "通知" << "http://127.0.0.1:9/n.aspx";
        // Megabytes of notice reach the box cut to a readable length.
        const QString huge = QString(2'000'000, QLatin1Char('w')).replace(QLatin1Char('w'), QStringLiteral("字 "));
        QTest::newRow("huge notice") << huge + "|" << true << huge.left(1999) + QChar(0x2026) << "";
    }

    void notice()
    {
        QFETCH(QString, reply);
        QFETCH(bool, box);
        QFETCH(QString, text);
        QFETCH(QString, opened);
        FakeService service;
        service.setReply("checklog", reply);
        auto form = GuiTest::makeForm(service.base());
        QStringList openedAtBox;
        MessageBox::setOnShow([&](const MessageBox::Shown &) { openedAtBox = Shell::opened(); });

        form->Timer2Timer();
        // The notice continues when its answer comes; a call of the test's own, answered after
        // it, has waited for that.
        fetch(form->http(), service.base() + QStringLiteral("/settle"));

        QVERIFY(!form->Timer2()->isActive());
        const auto requests = service.requestsFor("checklog");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].target, QByteArray("/softconn.aspx?action=checklog"));
        // The box waits for the test's own call to end: no call of the buyer's is out by then.
        if (box)
            QTRY_COMPARE(MessageBox::shown().size(), 1);
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), box ? 1 : 0);
        if (box) {
            QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
            QCOMPARE(boxes[0].text, text);
            QCOMPARE(boxes[0].caption, QString("提示信息"));
            QVERIFY(!boxes[0].applicationWide);
            QCOMPARE(boxes[0].owner.data(), static_cast<QWidget *>(form.get()));
            // The address is opened only after the box was closed.
            QVERIFY(openedAtBox.isEmpty());
        }
        QCOMPARE(Shell::takeOpened(), opened.isEmpty() ? QStringList() : QStringList{opened});
        QVERIFY(WebView::navigated().isEmpty());
    }

    // The real timer fires once after start; a failed request stays silent and is not repeated.
    void failedNoticeIsSilentAndNotAskedAgain_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("server error") << false;
        QTest::newRow("connection refused") << true;
    }

    void failedNoticeIsSilentAndNotAskedAgain()
    {
        QFETCH(bool, refused);
        FakeService service;
        service.setStatus("checklog", 500);
        QString base = service.base();
        if (refused) {
            QTcpServer unused;
            QVERIFY(unused.listen(QHostAddress::LocalHost));
            base = QString("http://127.0.0.1:%1").arg(unused.serverPort());
        }
        auto form = GuiTest::makeForm(base);
        form->http().setConnectTimeout(3000);
        QVERIFY(form->Timer2()->isActive());
        // The real timer, sooner than its 2 s, so that waiting out its interval is short.
        form->Timer2()->start(150);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Timer2()->isActive(), 10000);
        if (!refused)
            QTRY_COMPARE_WITH_TIMEOUT(service.count("checklog"), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!form->http().busy(), 10000);
        // Longer than the timer's interval: it must not fire again.
        QTest::qWait(form->Timer2()->interval() + 500);
        QVERIFY(!form->Timer2()->isActive());
        QCOMPARE(service.count("checklog"), refused ? 0 : 1);
        QVERIFY(MessageBox::shown().isEmpty());
        QVERIFY(Shell::opened().isEmpty());
    }

    // With "login to view" on, the login dialog is shown modally while the main window is being
    // made; the notice timer still fires and its box shows over the open dialog.
    void noticeShowsWhileTheStartupLoginDialogIsOpen()
    {
        GuiTest::writeSettings({{"loginsee", "1"}});
        FakeService service;
        service.setReply("checklog", "欢迎使用|http://127.0.0.1:9/welcome.aspx");
        QString modalAtBox;
        QStringList openedAtBox;
        MessageBox::setOnShow([&](const MessageBox::Shown &) {
            QWidget *modal = QApplication::activeModalWidget();
            modalAtBox = modal && modal->isVisible() ? modal->metaObject()->className() : QString();
            openedAtBox = Shell::opened();
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                QTimer::singleShot(0, dialog, &QDialog::reject);
        });
        // Should the notice never come, the dialog is closed anyway so that the test ends.
        GuiTest::ModalDriver dialogDriver("Tfrmlogin", [](QWidget *dialog) {
            QPointer<QWidget> d(dialog);
            QTimer::singleShot(20000, qApp, [d] {
                if (d)
                    d->close();
            });
        });

        auto form = GuiTest::makeForm(service.base());

        QCOMPARE(modalAtBox, QString("Tfrmlogin"));
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QString("欢迎使用"));
        QCOMPARE(boxes[0].caption, QString("提示信息"));
        QCOMPARE(boxes[0].owner.data(), static_cast<QWidget *>(form.get()));
        QVERIFY(openedAtBox.isEmpty());
        QCOMPARE(Shell::takeOpened(), QStringList{"http://127.0.0.1:9/welcome.aspx"});
        QCOMPARE(service.count("checklog"), 1);
        QVERIFY(!form->Timer2()->isActive());
    }
};

KESTROVA_TEST_MAIN(TestMall)
#include "test_mall.moc"
