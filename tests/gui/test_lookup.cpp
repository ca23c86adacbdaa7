// The first page against a loopback fake service: item lookup and keyword search, the replies
// the page takes apart, the boxes it shows and the addresses it hands to the system browser;
// the offer staying with the address it was looked up for; item addresses picked up from the
// clipboard.

#include "FakeService.h"
#include "GuiTestBase.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "core/ClickoutLog.h"
#include "lookup/LookupPage.h"
#include "platform/ClipboardReader.h"
#include "platform/ElidedLabel.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "service/HttpClient.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using GuiTest::child;
using GuiTest::saveShot;

namespace {

// Types as a user would: Latin-1 by key presses, anything else committed as an input method does.
void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x100) {
            QTest::keyClicks(w, QString(c));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(w, &commit);
        }
    }
}


const QString kCode = QStringLiteral("123456789012");
const QString kIdle = QStringLiteral("看看能省多少钱");
const QString kOffer = QStringLiteral("纯棉T恤,http://rebate.example.com/buy?id=77,12.5,8,1.0");
const QString kNoRebate = QStringLiteral("该宝贝不支持返款，您还可输入宝贝关键字直接查找");
} // namespace

class TestLookup : public GuiTestBase
{
    Q_OBJECT

private:
    FakeService *m_service = nullptr;

    QLineEdit *bburl() { return child<QLineEdit>(m_form.get(), "bburl"); }
    QString label(const char *name) { return child<QLabel>(m_form.get(), name)->text(); }

    // Types into the box and presses the button; the lookup has finished when this returns.
    void lookUp(const QString &text)
    {
        bburl()->setFocus();
        bburl()->clear();
        typeText(bburl(), text);
        QCOMPARE(bburl()->text(), text);
        press();
    }

    // Presses the button on whatever the box holds, and waits for the lookup's end.
    void press()
    {
        QTest::mouseClick(button("Button1"), Qt::LeftButton);
        waitForLookup();
    }

    // The lookup ends in the call's continuation, which gives the button back last.
    void waitForLookup()
    {
        QVERIFY(!button("Button1")->isEnabled());
        QTRY_VERIFY(button("Button1")->isEnabled());
    }

    LookupPage *page() { return m_form->findChild<LookupPage *>(); }

    // The window becomes active again; returns once the clipboard read this asked for (if
    // any) has been taken care of.
    void activate()
    {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QEvent activation(QEvent::ActivationChange);
        QApplication::sendEvent(m_form.get(), &activation);
        QTRY_VERIFY(!page()->clipboardReader()->isReading());
    }

    // The window is activated again with `text` on the clipboard, as when the buyer comes back
    // from the browser.
    void comeBackWith(const QString &text)
    {
        QApplication::clipboard()->setText(text);
        activate();
    }

    void checkNoOffer()
    {
        checkOffer(QString(), QString(), QString(), QString());
        QVERIFY(!button("Button3")->isEnabled());
        QVERIFY(m_form->lookupPage()->rebateLink().isEmpty());
    }

    void checkIdle()
    {
        QVERIFY(button("Button1")->isEnabled());
        QCOMPARE(button("Button1")->text(), kIdle);
    }

    void checkOffer(const QString &name, const QString &price, const QString &percent, const QString &saving)
    {
        QCOMPARE(label("lblname"), name);
        QCOMPARE(label("lblprice"), price);
        QCOMPARE(label("lblf"), percent);
        QCOMPARE(label("lbls"), saving);
    }

    void checkNetworkFailureBox()
    {
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
        QCOMPARE(boxes[0].text, QStringLiteral("网络连接失败，请检查网络连接是否正常。"));
        QCOMPARE(boxes[0].caption, QStringLiteral("提示信息"));
        QCOMPARE(boxes[0].owner.data(), static_cast<QWidget *>(m_form.get()));
    }

private slots:
    void init()
    {
        // Nothing on the clipboard to pick up when the window first becomes active.
        QApplication::clipboard()->clear();
        GuiTest::startRecording();
        GuiTest::writeSettings({{"rndcode", kCode}});
        m_service = new FakeService(this);
        m_form = GuiTest::makeForm(m_service->base());
        m_form->Timer2()->stop();  // the start-up notice is not this page's business
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    void cleanup()
    {
        QApplication::clipboard()->clear();
        m_form.reset();
        delete m_service;
        m_service = nullptr;
    }

    void pageAsBuilt()
    {
        const struct { const char *name; const char *text; } captions[] = {
            {"Label1", "粘贴您要购买的拍拍商品地址或输入查询关键词："},
            {"Label3", "宝贝名称："}, {"Label4", "宝贝价格："},
            {"Label5", "可    返："}, {"Label6", "可    省："},
            {"lblname", ""}, {"lblprice", ""}, {"lblf", ""}, {"lbls", ""},
        };
        for (const auto &c : captions)
            QCOMPARE(label(c.name), QString::fromUtf8(c.text));
        QCOMPARE(child<QGroupBox>(m_form.get(), "GroupBox2")->title(), QStringLiteral("先选宝贝"));
        QCOMPARE(child<QGroupBox>(m_form.get(), "GroupBox1")->title(), QStringLiteral("返款详情"));
        QCOMPARE(button("Button1")->text(), kIdle);
        QCOMPARE(button("Button3")->text(), QStringLiteral("点击使用返款链接购买"));
        checkIdle();
        QVERIFY(!button("Button3")->isEnabled());
        QVERIFY(bburl()->text().isEmpty());
        QVERIFY(bburl()->width() >= 480);
        // Each caption fits its control.
        for (const char *name : {"Label1", "Label3", "Label4", "Label5", "Label6"}) {
            QLabel *l = child<QLabel>(m_form.get(), name);
            QVERIFY2(l->sizeHint().width() <= l->width(),
                     qPrintable(QStringLiteral("%1: %2 > %3").arg(name).arg(l->sizeHint().width()).arg(l->width())));
        }
        for (const char *name : {"Button1", "Button3"})
            QVERIFY2(button(name)->sizeHint().width() <= button(name)->width(), name);
    }

    // Which request the text of the box makes, and the exact value that goes out as urlstr.
    void requestForText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("boxAfter");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("urlstr");
        QTest::newRow("item address in upper case")
            << "HTTP://Auction1.PaiPai.com/9A8B7C" << "http://auction1.paipai.com/9a8b7c"
            << "ppgetshopinfo" << QByteArray("http://auction1.paipai.com/9a8b7c");
        QTest::newRow("https item address")
            << "HTTPS://Item.PaiPai.com/X1" << "https://item.paipai.com/x1"
            << "ppgetshopinfo" << QByteArray("https://item.paipai.com/x1");
        QTest::newRow("chinese keywords")
            << "连衣裙 夏" << "连衣裙 夏"
            << "ppgetsearchurl" << QByteArray("%E8%BF%9E%E8%A1%A3%E8%A3%99+%E5%A4%8F");
        QTest::newRow("short text is a keyword")
            << "HtT" << "htt" << "ppgetsearchurl" << QByteArray("htt");
        QTest::newRow("leading blank is a keyword")
            << " http://a.b" << " http://a.b" << "ppgetsearchurl" << QByteArray("+http%3A%2F%2Fa.b");
    }

    void requestForText()
    {
        QFETCH(QString, typed);
        QFETCH(QString, boxAfter);
        QFETCH(QString, action);
        QFETCH(QByteArray, urlstr);

        lookUp(typed);
        QCOMPARE(bburl()->text(), boxAfter);
        QCOMPARE(m_service->requests().size(), 1);
        const FakeService::Request r = m_service->requests().first();
        QCOMPARE(r.action, action);
        // The parameters in their order: urlstr first, then the client code.
        QCOMPARE(r.target, "/softconn.aspx?action=" + action.toLatin1() + "&urlstr=" + urlstr + "&code=" + kCode.toLatin1());
        // The fake answers empty: the "no rebate" box, whatever the mode.
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Information);
        QCOMPARE(boxes[0].text, QStringLiteral("该宝贝不支持返款，您还可输入宝贝关键字直接查找"));
        QCOMPARE(boxes[0].caption, QStringLiteral("该宝贝不支持返款"));
        QVERIFY(boxes[0].applicationWide);
        checkIdle();
        QVERIFY(Shell::opened().isEmpty());
    }

    void itemOfferShownAndBought()
    {
        m_service->setReply("ppgetshopinfo", kOffer + QStringLiteral(",extra piece"));
        lookUp("HTTP://Auction1.PaiPai.com/ABC");
        checkOffer(QStringLiteral("纯棉T恤"), QStringLiteral("12.5元"), QStringLiteral("8%"), QStringLiteral("1.0元"));
        QCOMPARE(m_form->lookupPage()->rebateLink(), QStringLiteral("http://rebate.example.com/buy?id=77"));
        QVERIFY(button("Button3")->isEnabled());
        checkIdle();
        QVERIFY(MessageBox::shown().isEmpty());
        QVERIFY(Shell::opened().isEmpty());
        saveShot(m_form.get(), QStringLiteral("lookup-offer"));

        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        QCOMPARE(Shell::takeOpened(), QStringList{QStringLiteral("http://rebate.example.com/buy?id=77")});
    }

    // An empty field keeps its place: the fields after it never shift into other labels.
    void emptyFieldsKeepTheirPlace()
    {
        m_service->setReply("ppgetshopinfo", "纯棉T恤,http://rebate.example.com/buy?id=77,,8,");
        lookUp("http://auction1.paipai.com/1");
        checkOffer(QStringLiteral("纯棉T恤"), QStringLiteral("元"), QStringLiteral("8%"), QStringLiteral("元"));
        QCOMPARE(m_form->lookupPage()->rebateLink(), QStringLiteral("http://rebate.example.com/buy?id=77"));
    }

    // An address on the clipboard never takes the box while the box's own lookup runs.
    void noPickupDuringALookup()
    {
        m_service->setReply("ppgetshopinfo", kOffer);
        m_service->setDelay("ppgetshopinfo", 300);
        const QString typed = QStringLiteral("http://auction1.paipai.com/1");
        QString boxDuringLookup;
        connect(m_service, &FakeService::requestReceived, this, [&] {
            comeBackWith(QStringLiteral("http://auction1.paipai.com/2"));
            boxDuringLookup = bburl()->text();
        });
        lookUp(typed);
        QCOMPARE(boxDuringLookup, typed);
        QCOMPARE(bburl()->text(), typed);
        QVERIFY(button("Button3")->isEnabled());  // the offer is the box's item's
    }

    // While the request runs: the busy caption, the button disabled, Enter in the box ignored.
    void busyWhileFetching_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("busyCaption");
        QTest::newRow("item") << "http://auction1.paipai.com/1" << "正在取宝贝详细，请稍等…";
        QTest::newRow("keywords") << "手机" << "正在从拍拍搜索宝贝…";
    }

    void busyWhileFetching()
    {
        QFETCH(QString, typed);
        QFETCH(QString, busyCaption);
        QString captionSeen;
        bool enabledSeen = true;
        connect(m_service, &FakeService::requestReceived, this, [&] {
            captionSeen = button("Button1")->text();
            enabledSeen = button("Button1")->isEnabled();
            QTest::keyClick(bburl(), Qt::Key_Return);
        });
        bburl()->setText(typed);
        // Enter in the box starts the lookup as the button does.
        QTest::keyClick(bburl(), Qt::Key_Return);
        waitForLookup();
        QCOMPARE(captionSeen, busyCaption);
        QVERIFY(!enabledSeen);
        QCOMPARE(m_service->requests().size(), 1);
        checkIdle();
    }

    // The offer and its purchase button go as soon as the box stops showing the address they
    // were looked up for, so a buyer never opens one item's rebate link beside another item.
    void offerLeavesWithItsAddress_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("box");  // what the box ends with
        QTest::addColumn<QString>("message");  // the box shown, if any
        QTest::newRow("typed on") << "type" << "http://auction1.paipai.com/12" << QString();
        QTest::newRow("typed over") << "retype" << "http://auction1.paipai.com/2" << QString();
        QTest::newRow("emptied") << "clear" << "" << QString();
        QTest::newRow("picked up") << "pick up" << "http://auction1.paipai.com/2" << QString();
        QTest::newRow("same address, no rebate now") << "same, empty reply" << "http://auction1.paipai.com/1" << kNoRebate;
        QTest::newRow("other address, no rebate") << "other, empty reply" << "http://auction1.paipai.com/2" << kNoRebate;
        QTest::newRow("other address, failed") << "other, failed" << "http://auction1.paipai.com/2"
                                               << QStringLiteral("网络连接失败，请检查网络连接是否正常。");
        QTest::newRow("keyword search") << "search" << "耳机" << QString();
        QTest::newRow("keyword search, no result") << "search, empty reply" << "耳机" << kNoRebate;
    }

    void offerLeavesWithItsAddress()
    {
        QFETCH(QString, change);
        QFETCH(QString, box);
        QFETCH(QString, message);
        m_service->setReply("ppgetshopinfo", kOffer);
        lookUp("http://auction1.paipai.com/1");
        QVERIFY(button("Button3")->isEnabled());

        m_service->setReply("ppgetshopinfo", QString());
        m_service->setReply("ppgetsearchurl", change.endsWith("empty reply") ? QString() : QStringLiteral("http://search.paipai.com/r?k=1"));
        if (change == "type") {
            bburl()->setFocus();
            bburl()->end(false);
            typeText(bburl(), "2");
        } else if (change == "retype") {
            bburl()->setFocus();
            bburl()->selectAll();
            typeText(bburl(), box);
        } else if (change == "clear") {
            bburl()->setFocus();
            bburl()->selectAll();
            QTest::keyClick(bburl(), Qt::Key_Delete);
        } else if (change == "pick up") {
            comeBackWith(box);
        } else if (change == "same, empty reply") {
            press();
        } else if (change == "other, failed") {
            m_service->setStatus("ppgetshopinfo", 500);
            lookUp(box);
        } else {
            lookUp(box);
        }
        QCOMPARE(bburl()->text(), box);
        checkNoOffer();
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QCOMPARE(boxes[0].text, message);
        // Going back to the looked-up text does not bring a stale offer back by itself.
        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        QCOMPARE(Shell::takeOpened(), change.startsWith("search") && message.isEmpty()
                                          ? QStringList{QStringLiteral("http://search.paipai.com/r?k=1")}
                                          : QStringList{});
        checkIdle();
    }

    // On a slow line a lookup behind another call says it is queued until its own call is sent.
    void lookupQueuedBehindAnotherCall()
    {
        m_service->setReply("slow", "x");
        m_service->setDelay("slow", 700);
        bool otherDone = false;
        m_form->client().http().FetchText(m_service->base() + "/softconn.aspx?action=slow", this,
                                          [&otherDone](FetchReply) { otherDone = true; });
        QTRY_COMPARE(m_service->count("slow"), 1);
        m_service->setReply("ppgetshopinfo", kOffer);
        m_service->setDelay("ppgetshopinfo", 500);
        bburl()->setFocus();
        typeText(bburl(), "http://auction1.paipai.com/5");
        QTest::mouseClick(button("Button1"), Qt::LeftButton);
        QTRY_COMPARE(button("Button1")->text(), QStringLiteral("排队中…"));
        QVERIFY(!button("Button1")->isEnabled());
        QCOMPARE(m_service->count("ppgetshopinfo"), 0);
        QTRY_VERIFY(otherDone);
        QTRY_COMPARE(m_service->count("ppgetshopinfo"), 1);
        QTRY_COMPARE(button("Button1")->text(), QStringLiteral("正在取宝贝详细，请稍等…"));
        waitForLookup();
        checkOffer("纯棉T恤", "12.5元", "8%", "1.0元");
    }

    // Esc cancels a lookup: its call goes, and the page is as it was before the lookup.
    void escapeCancelsALookup()
    {
        m_service->setReply("ppgetshopinfo", kOffer);
        lookUp("http://auction1.paipai.com/5");
        checkOffer("纯棉T恤", "12.5元", "8%", "1.0元");
        m_service->setReply("ppgetshopinfo", "台灯,http://rebate.example.com/buy?id=78,30,5,1.5");
        m_service->setDelay("ppgetshopinfo", 600);
        QTest::mouseClick(button("Button1"), Qt::LeftButton);
        QTRY_COMPARE(m_service->count("ppgetshopinfo"), 2);
        QVERIFY(!button("Button1")->isEnabled());
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_form.get(), Qt::Key_Escape);
        checkIdle();
        checkOffer("纯棉T恤", "12.5元", "8%", "1.0元");
        QVERIFY(button("Button3")->isEnabled());
        QCOMPARE(m_form->lookupPage()->rebateLink(), QStringLiteral("http://rebate.example.com/buy?id=77"));
        // The held answer never reaches the page.
        QTest::qWait(900);
        checkOffer("纯棉T恤", "12.5元", "8%", "1.0元");
        QVERIFY(MessageBox::shown().isEmpty());
    }

    // The start-up notice that comes while the buyer's lookup is out waits for its result.
    void noticeWaitsForTheBuyersLookup()
    {
        m_service->setReply("checklog", QStringLiteral("服务升级通知|http://127.0.0.1:9/news.aspx"));
        m_service->setDelay("checklog", 300);
        m_service->setReply("ppgetshopinfo", kOffer);
        m_service->setDelay("ppgetshopinfo", 900);
        m_form->Timer2()->start(0);
        QTRY_COMPARE(m_service->count("checklog"), 1);
        bburl()->setFocus();
        typeText(bburl(), "http://auction1.paipai.com/5");
        QTest::mouseClick(button("Button1"), Qt::LeftButton);
        // The notice has its answer; the lookup is on the wire.
        QTRY_COMPARE(m_service->count("ppgetshopinfo"), 1);
        QTest::qWait(300);
        QVERIFY(!button("Button1")->isEnabled());
        QVERIFY(MessageBox::shown().isEmpty());
        QTRY_VERIFY(button("Button1")->isEnabled());
        checkOffer("纯棉T恤", "12.5元", "8%", "1.0元");
        QTRY_COMPARE(MessageBox::shown().size(), 1);
        QVERIFY2(MessageBox::shown().first().text.contains("服务升级通知"), qPrintable(MessageBox::shown().first().text));
        MessageBox::takeShown();
        Shell::takeOpened();
    }

    // The watch's calls (and the mall page's) are not the buyer's: one still out does not hold
    // the notice back.
    void noticeDoesNotWaitForTheWatch()
    {
        m_service->setReply("checklog", QStringLiteral("服务升级通知|http://127.0.0.1:9/news.aspx"));
        m_service->setDelay("checklog", 300);
        m_service->setReply("slow", "x");
        m_service->setDelay("slow", 3000);
        m_form->Timer2()->start(0);
        QTRY_COMPARE(m_service->count("checklog"), 1);
        // Queued while the notice's call is on the wire: it goes out as that one ends.
        bool watchDone = false;
        m_form->client().http().FetchText(
            m_service->base() + "/softconn.aspx?action=slow", this, [&watchDone](FetchReply) { watchDone = true; },
            FetchPriority::Watch);
        QTRY_COMPARE(MessageBox::shown().size(), 1);
        QVERIFY2(!watchDone, "the notice waited for the watch's call");
        QVERIFY(MessageBox::shown().first().text.contains("服务升级通知"));
        QTRY_VERIFY_WITH_TIMEOUT(watchDone, 10000);
        MessageBox::takeShown();
        Shell::takeOpened();
    }

    // An offer that arrives after the box was changed to another address is not shown for it.
    void offerForAddressNoLongerShownDropped()
    {
        m_service->setReply("ppgetshopinfo", kOffer);
        connect(m_service, &FakeService::requestReceived, this,
                [this] { bburl()->setText(QStringLiteral("http://auction1.paipai.com/9")); });
        lookUp("http://auction1.paipai.com/8");
        QCOMPARE(bburl()->text(), QStringLiteral("http://auction1.paipai.com/9"));
        checkNoOffer();
        QVERIFY(MessageBox::shown().isEmpty());
        QVERIFY(Shell::opened().isEmpty());
        checkIdle();
    }

    // A click-out is kept only for a rebate link that was really opened.
    void clickoutOnlyWhenOpened_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("unwritable");   // a folder where the record should be
        QTest::addColumn<QString>("status");    // how the page's status line begins
        QTest::newRow("web address") << "http://rebate.example.com/buy?id=41" << true << false
                                     << "已在浏览器中打开返利链接，请在浏览器中完成购买。";
        QTest::newRow("refused by the shell") << "file:///c:/x.exe" << false << false << "";
        QTest::newRow("record cannot be written") << "http://rebate.example.com/buy?id=41" << true << true
                                                  << "这次点击没有记入“我的购买记录”：";
    }

    void clickoutOnlyWhenOpened()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        QFETCH(bool, unwritable);
        QFETCH(QString, status);
        QFile::remove(ClickoutLog::defaultPath());
        if (unwritable)
            QVERIFY(QDir().mkpath(ClickoutLog::defaultPath()));
        const auto removeFolder = qScopeGuard([&] {
            if (unwritable)
                QDir(ClickoutLog::defaultPath()).removeRecursively();
        });
        m_service->setReply("ppgetshopinfo", QStringLiteral("台灯,%1,5,3,0.15").arg(link));
        lookUp("http://auction1.paipai.com/41");
        QVERIFY(button("Button3")->isEnabled());
        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        QCOMPARE(Shell::takeOpened(), opened ? QStringList{link} : QStringList{});
        // The row is written on the record's own thread.
        bool idle = false;
        m_form->client().clickoutRecord().whenIdle(this, [&idle] { idle = true; });
        QTRY_VERIFY(idle);
        if (status.isEmpty())
            QCOMPARE(label("lblstatus"), QString());
        else
            QTRY_VERIFY2(label("lblstatus").startsWith(status), qPrintable(label("lblstatus")));
        if (unwritable) {
            QTRY_COMPARE(MessageBox::shown().size(), 1);
            QCOMPARE(MessageBox::takeShown().first().text, label("lblstatus"));
            return;
        }
        const QList<Clickout> rows = ClickoutLog().all();
        QCOMPARE(rows.size(), opened ? 1 : 0);
        if (opened) {
            QCOMPARE(rows[0].address, link);
            QCOMPARE(rows[0].itemAddress, QStringLiteral("http://auction1.paipai.com/41"));
            QCOMPARE(rows[0].itemName, QStringLiteral("台灯"));
        }
    }

    void threePiecesFillThenFail()
    {
        m_service->setReply("ppgetshopinfo", QStringLiteral("旅行箱,http://rebate.example.com/b?id=3,99.0"));
        lookUp("http://auction1.paipai.com/3");
        checkNetworkFailureBox();
        checkOffer(QStringLiteral("旅行箱"), QStringLiteral("99.0元"), QString(), QString());
        QVERIFY(!button("Button3")->isEnabled());
        checkIdle();
    }

    void failedRequest_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("item") << "http://auction1.paipai.com/4";
        QTest::newRow("keywords") << "键盘";
    }

    void failedRequest()
    {
        QFETCH(QString, typed);
        m_service->setStatus("ppgetshopinfo", 500);
        m_service->setStatus("ppgetsearchurl", 500);
        lookUp(typed);
        checkNetworkFailureBox();
        checkOffer(QString(), QString(), QString(), QString());
        QVERIFY(!button("Button3")->isEnabled());
        QVERIFY(Shell::opened().isEmpty());
        checkIdle();
    }

    // Only absolute http and https addresses from the service reach the system browser.
    void searchReplyOpened_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http") << "http://search.paipai.com/r?k=%E8%80%B3" << true;
        QTest::newRow("https") << "https://search.paipai.com/r?k=1" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("plain text") << "没有找到" << false;
        QTest::newRow("relative") << "/search?k=1" << false;
    }

    void searchReplyOpened()
    {
        QFETCH(QString, reply);
        QFETCH(bool, opened);
        m_service->setReply("ppgetsearchurl", reply);
        lookUp("耳机");
        QCOMPARE(Shell::takeOpened(), opened ? QStringList{reply} : QStringList{});
        QVERIFY(MessageBox::shown().isEmpty());
        checkOffer(QString(), QString(), QString(), QString());
        QVERIFY(!button("Button3")->isEnabled());
        checkIdle();
    }

    // Addresses from the service reach the browser without the blanks and line breaks around them.
    void addressesFromServiceTrimmed()
    {
        m_service->setReply("ppgetshopinfo", QStringLiteral("台灯, http://rebate.example.com/buy?id=5\t,5,3,0.15"));
        lookUp("http://auction1.paipai.com/5");
        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        m_service->setReply("ppgetsearchurl", QStringLiteral("  http://search.paipai.com/r?k=1 \r\n"));
        lookUp("耳机");
        QCOMPARE(Shell::takeOpened(), (QStringList{QStringLiteral("http://rebate.example.com/buy?id=5"),
                                                   QStringLiteral("http://search.paipai.com/r?k=1")}));
    }

    // The offer's texts are shown as text, not markup, and cut to a readable length.
    void offerShownLiterally()
    {
        const QString longName = QString(5000, QChar(0x5b9d));
        m_service->setReply("ppgetshopinfo", QStringLiteral("<b>x</b>%1,http://r.example.com/b,<font size=7>1</font>,<i>8</i>,<u>2</u>").arg(longName));
        lookUp("http://auction1.paipai.com/5");
        for (const char *name : {"lblname", "lblprice", "lblf", "lbls"})
            QCOMPARE(child<QLabel>(m_form.get(), name)->textFormat(), Qt::PlainText);
        QCOMPARE(label("lblname"), (QStringLiteral("<b>x</b>") + longName).left(199) + QChar(0x2026));
        QCOMPARE(label("lblprice"), QStringLiteral("<font size=7>1</font>元"));
        QCOMPARE(label("lblf"), QStringLiteral("<i>8</i>%"));
        QCOMPARE(label("lbls"), QStringLiteral("<u>2</u>元"));
    }

#ifdef Q_OS_LINUX
    // No browser: the desktop's opener fails, and the user is told, with the address to copy.
    void browserThatCannotStartIsReported_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::newRow("no browser") << 3;
        QTest::newRow("opened") << 0;
    }

    void browserThatCannotStartIsReported()
    {
        QFETCH(int, exitCode);
        QTemporaryDir bin;
        QFile opener(bin.filePath("xdg-open"));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                         .arg(bin.filePath("asked"))
                         .arg(exitCode)
                         .toUtf8());
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit() + ":" + path);
        Shell::setRecording(false);
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            Shell::setRecording(true);
        });

        m_service->setReply("ppgetshopinfo", kOffer);
        lookUp("http://auction1.paipai.com/5");
        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        QTRY_VERIFY(QFile::exists(bin.filePath("asked")));
        if (exitCode != 0) {
            QTRY_COMPARE(MessageBox::shown().size(), 1);
            const MessageBox::Shown box = MessageBox::takeShown().first();
            QCOMPARE(box.icon, MessageBox::Icon::Warning);
            QCOMPARE(box.caption, QStringLiteral("提示信息"));
            QVERIFY(box.selectable);
            QCOMPARE(box.text, Shell::browserFailureText(QStringLiteral("http://rebate.example.com/buy?id=77")));
            // Nothing was opened: the status line does not say it was.
            QCOMPARE(label("lblstatus"), QString());
        } else {
            QTest::qWait(300);
            QVERIFY(MessageBox::shown().isEmpty());
            QCOMPARE(label("lblstatus"), QStringLiteral("已在浏览器中打开返利链接，请在浏览器中完成购买。"));
        }
        QFile asked(bin.filePath("asked"));
        QVERIFY(asked.open(QIODevice::ReadOnly));
        QCOMPARE(asked.readAll(), QByteArray("http://rebate.example.com/buy?id=77"));
    }
#endif

    void rebateLinkNotWebNotOpened()
    {
        m_service->setReply("ppgetshopinfo", QStringLiteral("台灯,file:///c:/x.exe,5,3,0.15"));
        lookUp("http://auction1.paipai.com/5");
        checkOffer(QStringLiteral("台灯"), QStringLiteral("5元"), QStringLiteral("3%"), QStringLiteral("0.15元"));
        QVERIFY(button("Button3")->isEnabled());
        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        QVERIFY(Shell::opened().isEmpty());
        QVERIFY(MessageBox::shown().isEmpty());
    }

    // The reply is read by what the box holds when it arrives, not when the request left.
    void modeDecidedAgainAfterReply()
    {
        const QString results = QStringLiteral("http://search.paipai.com/r?k=2");
        m_service->setReply("ppgetshopinfo", results);
        connect(m_service, &FakeService::requestReceived, this, [this] { bburl()->setText(QStringLiteral("台灯")); });
        lookUp("http://auction1.paipai.com/6");
        QCOMPARE(m_service->requestsFor("ppgetshopinfo").size(), 1);
        QCOMPARE(Shell::takeOpened(), QStringList{results});
        checkOffer(QString(), QString(), QString(), QString());
        QVERIFY(!button("Button3")->isEnabled());
        checkIdle();
    }

    // A failed lookup of the same address leaves its offer: the box still shows that item.
    void failedRelookupKeepsPurchaseLink()
    {
        m_service->setReply("ppgetshopinfo", kOffer);
        lookUp("http://auction1.paipai.com/7");
        m_service->setStatus("ppgetshopinfo", 500);
        press();
        checkNetworkFailureBox();
        checkOffer(QStringLiteral("纯棉T恤"), QStringLiteral("12.5元"), QStringLiteral("8%"), QStringLiteral("1.0元"));
        QVERIFY(button("Button3")->isEnabled());
        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        QCOMPARE(Shell::takeOpened(), QStringList{QStringLiteral("http://rebate.example.com/buy?id=77")});
    }

    void clickSelectsWholeText()
    {
        bburl()->setText(QStringLiteral("http://auction1.paipai.com/abc"));
        bburl()->deselect();
        QTest::mouseClick(bburl(), Qt::LeftButton, {}, QPoint(10, bburl()->height() / 2));
        QCOMPARE(bburl()->selectedText(), bburl()->text());
        QVERIFY(m_service->requests().isEmpty());
    }

    // The clipboard's text arrives after the activation has returned, through the event loop;
    // a clipboard that did not change since its last read is not read again.
    void clipboardReadOnlyWhenChanged()
    {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QTRY_VERIFY(!page()->clipboardReader()->isReading());
        const QString address = QStringLiteral("http://auction1.paipai.com/21");
        QApplication::clipboard()->setText(address);
        QVERIFY(page()->PickUpClipboard());
        QVERIFY(page()->clipboardReader()->isReading());
        QVERIFY(bburl()->text().isEmpty());  // not inside the call
        QTRY_COMPARE(bburl()->text(), address);

        // Emptied by the buyer, the box stays empty: nothing changed, nothing is read.
        bburl()->setFocus();
        bburl()->selectAll();
        QTest::keyClick(bburl(), Qt::Key_Delete);
        QVERIFY(!page()->PickUpClipboard());
        activate();
        QVERIFY(bburl()->text().isEmpty());

        // A new copy is read again (the same text is still taken only once).
        const QString other = QStringLiteral("http://auction1.paipai.com/22");
        QApplication::clipboard()->setText(other);
        QVERIFY(page()->PickUpClipboard());
        QTRY_COMPARE(bburl()->text(), other);
        QVERIFY(!page()->PickUpClipboard());
    }

    // A lookup that starts before the clipboard's text arrives keeps the box; the text is
    // read again at the next activation and picked up then.
    void clipboardTextArrivingDuringALookup()
    {
        m_service->setReply("ppgetshopinfo", kOffer);
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QTRY_VERIFY(!page()->clipboardReader()->isReading());
        const QString copied = QStringLiteral("http://auction1.paipai.com/31");
        const QString typed = QStringLiteral("http://auction1.paipai.com/32");
        QApplication::clipboard()->setText(copied);
        QVERIFY(page()->PickUpClipboard());
        // The text arrives while the request runs (whichever thread reads it).
        bool arrivedDuringLookup = false;
        connect(m_service, &FakeService::requestReceived, this, [&] {
            QTRY_VERIFY(!page()->clipboardReader()->isReading());
            arrivedDuringLookup = !button("Button1")->isEnabled();
        });
        lookUp(typed);
        QVERIFY(arrivedDuringLookup);
        QCOMPARE(bburl()->text(), typed);
        QVERIFY(button("Button3")->isEnabled());
        QVERIFY(!child<QLabel>(m_form.get(), "lblclipboard")->isVisible());

        activate();
        QCOMPARE(bburl()->text(), copied);
        QVERIFY(child<QLabel>(m_form.get(), "lblclipboard")->isVisible());
    }

    // A text too long for its label ends in "…" (between whole characters), and the whole text
    // is the label's tooltip; a text that fits is shown whole, without one. The tooltip
    // follows the label's width.
    void longOfferTextsEndInAnEllipsis_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("elided");
        QTest::newRow("long chinese name")
            << QString(QStringLiteral("韩版宽松加厚连帽卫衣男女同款秋冬季")).repeated(4) << QStringLiteral("89.00") << true;
        QTest::newRow("long price") << QStringLiteral("台灯") << QString(200, QLatin1Char('9')) << true;
        QTest::newRow("short texts") << QStringLiteral("纯棉T恤") << QStringLiteral("12.5") << false;
    }

    void longOfferTextsEndInAnEllipsis()
    {
        QFETCH(QString, name);
        QFETCH(QString, price);
        QFETCH(bool, elided);
        m_service->setReply("ppgetshopinfo", QStringLiteral("%1,http://rebate.example.com/buy?id=7,%2,8,1.0").arg(name, price));
        lookUp("http://auction1.paipai.com/7");
        auto *nameLabel = child<ElidedLabel>(m_form.get(), "lblname");
        auto *priceLabel = child<ElidedLabel>(m_form.get(), "lblprice");
        QVERIFY(nameLabel && priceLabel);
        QCOMPARE(nameLabel->text(), name);
        QCOMPARE(priceLabel->text(), price + QStringLiteral("元"));
        ElidedLabel *longOne = name.size() > price.size() ? nameLabel : priceLabel;
        for (ElidedLabel *label : {nameLabel, priceLabel}) {
            const bool cut = elided && label == longOne;
            const QString shown = label->shownText();
            QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
            QCOMPARE(label->isElided(), cut);
            if (cut) {
                QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
                QVERIFY(label->text().startsWith(shown.chopped(1)));
                QCOMPARE(label->toolTip(), label->text());
            } else {
                QCOMPARE(shown, label->text());
                QVERIFY(label->toolTip().isEmpty());
            }
        }
        saveShot(m_form.get(), QStringLiteral("lookup-long-name"));

        // Wide enough, the whole text shows and the tooltip goes; narrow again, it is back.
        const QSize size = longOne->size();
        longOne->resize(longOne->fontMetrics().horizontalAdvance(longOne->text()) + 10, size.height());
        QCOMPARE(longOne->shownText(), longOne->text());
        QVERIFY(longOne->toolTip().isEmpty());
        longOne->resize(size);
        QCOMPARE(longOne->isElided(), elided);
        QCOMPARE(longOne->toolTip(), elided ? longOne->text() : QString());

        // A new offer with a short name drops the old tooltip.
        m_service->setReply("ppgetshopinfo", kOffer);
        lookUp("http://auction1.paipai.com/8");
        QVERIFY(nameLabel->toolTip().isEmpty() && priceLabel->toolTip().isEmpty());
    }

    // What clipboard text counts as a marketplace item address to pick up.
    void pickupRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("serviceBase");
        QTest::addColumn<bool>("item");
        const QString base = QStringLiteral("http://127.0.0.1:8360");
        QTest::newRow("catalog item") << "http://auction1.paipai.com/0f1e2d3c4b5a69788796a5b4c3d2e1f0" << base << true;
        QTest::newRow("upper case") << "HTTP://Auction1.PaiPai.COM/9A8B7C" << base << true;
        QTest::newRow("https, item host") << "https://item.paipai.com/x1" << base << true;
        QTest::newRow("other auction host") << "http://auction2.paipai.com/abc" << base << true;
        QTest::newRow("blanks around") << "  http://auction1.paipai.com/abc \r\n" << base << true;
        QTest::newRow("trailing slash, query, fragment") << "http://auction1.paipai.com/abc/?ptag=1#top" << base << true;
        QTest::newRow("service's rebate link") << "http://127.0.0.1:8360/buy.aspx?item=0f1e&code=123456789012" << base << false;
        QTest::newRow("service's search page") << "http://127.0.0.1:8360/search.aspx?q=x" << base << false;
        QTest::newRow("service on an item host") << "http://item.paipai.com/x1" << "http://item.paipai.com" << false;
        QTest::newRow("other site") << "http://www.example.com/abc" << base << false;
        QTest::newRow("marketplace, not an item") << "http://shop.paipai.com/123" << base << false;
        QTest::newRow("lookalike host") << "http://auction1.paipai.com.example.net/abc" << base << false;
        QTest::newRow("user part hides the host") << "http://auction1.paipai.com@example.net/abc" << base << false;
        QTest::newRow("user part") << "http://u@auction1.paipai.com/abc" << base << false;
        QTest::newRow("port") << "http://auction1.paipai.com:8080/abc" << base << false;
        QTest::newRow("no item id") << "http://auction1.paipai.com/" << base << false;
        QTest::newRow("no path") << "http://auction1.paipai.com" << base << false;
        QTest::newRow("deeper path") << "http://auction1.paipai.com/a/b" << base << false;
        QTest::newRow("two addresses") << "http://auction1.paipai.com/a http://example.net/" << base << false;
        QTest::newRow("ftp") << "ftp://auction1.paipai.com/abc" << base << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << base << false;
        QTest::newRow("file") << "file:///etc/passwd" << base << false;
        QTest::newRow("keywords") << "连衣裙 夏" << base << false;
        QTest::newRow("bare http") << "http" << base << false;
        QTest::newRow("blanks") << "  \n" << base << false;
        QTest::newRow("empty") << "" << base << false;
    }

    void pickupRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, serviceBase);
        QFETCH(bool, item);
        QCOMPARE(IsMarketplaceItemAddress(text, serviceBase), item);
    }

    // The window's pickup goes by that rule, with the service it is configured for.
    void pickupTakesOnlyItemAddresses_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<bool>("filled");
        QTest::newRow("item address") << "https://item.paipai.com/x1" << true;
        QTest::newRow("service's rebate link") << "/buy.aspx?item=x1&code=123456789012" << false;
        QTest::newRow("other site") << "http://www.example.com/x1" << false;
        QTest::newRow("keywords") << "http 耳机" << false;
    }

    void pickupTakesOnlyItemAddresses()
    {
        QFETCH(QString, clipboard);
        QFETCH(bool, filled);
        if (clipboard.startsWith('/'))
            clipboard.prepend(m_service->base());
        button("Button1")->setFocus();
        comeBackWith(clipboard);
        QCOMPARE(bburl()->text(), filled ? clipboard : QString());
        QCOMPARE(child<QLabel>(m_form.get(), "lblclipboard")->isVisible(), filled);
        // A box filled takes the focus, so that Enter looks the address up.
        QCOMPARE(bburl()->hasFocus(), filled);
        if (filled) {
            m_service->setReply("ppgetshopinfo", kOffer);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTRY_COMPARE(m_service->count("ppgetshopinfo"), 1);
            QTRY_VERIFY(button("Button1")->isEnabled());
            checkOffer("纯棉T恤", "12.5元", "8%", "1.0元");
        }
    }

    // The box is filled from the clipboard only when empty or still holding what the page put
    // there; Ctrl+Z brings back what it held.
    void pickupOnlyOverPagesOwnText_data()
    {
        QTest::addColumn<QString>("before");  // how the box got its text
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("filled");
        QTest::newRow("empty") << "none" << "" << true;
        QTest::newRow("earlier pickup") << "pick up" << "http://auction1.paipai.com/1" << true;
        QTest::newRow("looked-up address") << "look up" << "http://auction1.paipai.com/1" << true;
        QTest::newRow("typed address") << "type" << "http://auction1.paipai.com/1" << false;
        QTest::newRow("typed keywords") << "type" << "耳机" << false;
        QTest::newRow("earlier pickup edited") << "pick up, type" << "http://auction1.paipai.com/1x" << false;
        QTest::newRow("looked-up address edited") << "look up, type" << "http://auction1.paipai.com/1x" << false;
        QTest::newRow("searched keywords") << "look up" << "耳机" << false;
    }

    void pickupOnlyOverPagesOwnText()
    {
        QFETCH(QString, before);
        QFETCH(QString, text);
        QFETCH(bool, filled);
        m_service->setReply("ppgetshopinfo", kOffer);
        const bool edited = before.endsWith(", type");
        const QString placed = edited ? text.chopped(1) : text;
        if (before.startsWith("pick up"))
            comeBackWith(placed);
        else if (before.startsWith("look up"))
            lookUp(placed);
        bburl()->setFocus();
        bburl()->end(false);
        if (before == "type")
            typeText(bburl(), text);
        else if (edited)
            typeText(bburl(), text.right(1));
        QCOMPARE(bburl()->text(), text);
        const int requests = m_service->requests().size();

        const QString address = QStringLiteral("http://auction1.paipai.com/2");
        comeBackWith(address);
        QCOMPARE(bburl()->text(), filled ? address : text);
        QCOMPARE(child<QLabel>(m_form.get(), "lblclipboard")->isVisible(), filled);
        QCOMPARE(m_service->requests().size(), requests);  // nothing is sent until asked
        if (!filled)
            return;
        bburl()->setFocus();
        QTest::keyClick(bburl(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(bburl()->text(), text);
        // Taken once: back again with the same clipboard, the restored text stays.
        comeBackWith(address);
        QCOMPARE(bburl()->text(), text);
    }
};

KESTROVA_TEST_MAIN(TestLookup)
#include "test_lookup.moc"
