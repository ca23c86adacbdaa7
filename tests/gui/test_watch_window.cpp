// The watch in the main window: started with the start-up notice, its notices leading to their
// page or dialog, its texts in the bottom bar, the tray's "立即检查" behind the record gate, the
// lists on the pages read again when the watch saw them change, and "最近通知".

#include "FakeService.h"
#include "GuiTestUtil.h"
#include "TestMain.h"

#include "app/RecentNotices.h"
#include "base/LocalText.h"
#include "cipher/DES.h"
#include "core/ClickoutLog.h"
#include "core/ClickoutRecord.h"
#include "core/Watch.h"
#include "platform/DesktopNotifier.h"
#include "platform/ElidedLabel.h"
#include "platform/ElidedLabel.h"
#include "platform/LinkLabel.h"
#include "platform/MessageBox.h"
#include "platform/TrayIcon.h"
#include "records/PayoutPage.h"
#include "records/RecordsPage.h"
#include "service/ReplyGrammar.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

using namespace GuiTest;
using Kind = WatchNotice::Kind;

class TestWatchWindow : public QObject
{
    Q_OBJECT

    FakeService *m_service = nullptr;

    // A window whose watch has been made, as the start-up notice timer makes it.
    std::unique_ptr<TForm1> startedForm()
    {
        auto form = makeForm(m_service->base());
        form->Timer2()->stop();
        form->Timer2Timer();
        return form;
    }

    // One check of the watch, run to its end.
    static Watch::Outcome check(TForm1 &form)
    {
        QSignalSpy finished(form.watch(), &Watch::checkFinished);
        if (!form.watch()->checkNow() || !finished.wait(10000))
            return Watch::Outcome::Dropped;
        return finished.at(0).at(0).value<Watch::Outcome>();
    }

    // The requests for one page of a list.
    int pageRequests(const QString &action, const QByteArray &page) const
    {
        int n = 0;
        for (const FakeService::Request &r : m_service->requestsFor(action))
            n += r.value("page") == page ? 1 : 0;
        return n;
    }

private slots:
    void init()
    {
        startRecording();
        writeSettings({});
        m_service = new FakeService(this);
        m_service->setReply("checklog", "0");
        m_service->setEmptyLists();
    }

    void cleanup()
    {
        delete m_service;
        m_service = nullptr;
    }

    void startedWithTheNotice()
    {
        auto form = makeForm(m_service->base());
        QVERIFY(!form->watch());
        form->Timer2()->stop();
        form->Timer2Timer();
        QVERIFY(form->watch());
        QVERIFY(form->trayIcon());
        // The first look within 5 s of the notice request: the lists are read.
        QSignalSpy finished(form->watch(), &Watch::checkFinished);
        QVERIFY(finished.wait(6000));
        QCOMPARE(finished.at(0).at(0).value<Watch::Outcome>(), Watch::Outcome::Baseline);
        QCOMPARE(m_service->count("checklog"), 1);
        QCOMPARE(m_service->count("getlist"), 1);
        QCOMPARE(m_service->count("gettxlist"), 1);
    }

    void noticeLeadsToItsPage_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("action");
        QTest::newRow("new purchase") << Kind::NewPurchase << 1 << "getlist";
        QTest::newRow("rebated") << Kind::Rebated << 1 << "getlist";
        QTest::newRow("payout processed") << Kind::PayoutProcessed << 2 << "gettxlist";
    }

    void noticeLeadsToItsPage()
    {
        QFETCH(Kind, kind);
        QFETCH(int, page);
        QFETCH(QString, action);
        auto form = startedForm();
        auto *pages = child<QTabWidget>(form.get(), "PageControl1");
        // Shown once before: the list is read again, as the notice speaks of something new.
        pages->setCurrentIndex(page);
        QTRY_COMPARE(m_service->count(action), 1);
        pages->setCurrentIndex(0);
        emit form->notifier()->activated(kind);
        QCOMPARE(pages->currentIndex(), page);
        QTRY_COMPARE(m_service->count(action), 2);
        // Clicked again while on the page: read once more.
        emit form->notifier()->activated(kind);
        QTRY_COMPARE(m_service->count(action), 3);
    }

    void claimNoticeOpensThePurchaseRecord()
    {
        auto form = startedForm();
        bool shown = false;
        ModalDriver dialogDriver("ClickoutDialog", [&](QWidget *dialog) {
            shown = true;
            dialog->close();
        });
        emit form->notifier()->activated(Kind::ClaimDue);
        QVERIFY(shown);
    }

    void gatedNoticeAndCheck()
    {
        // "Login to view" on and nobody signed in: a notice leads to no list, and "立即检查"
        // says why nothing is checked, as the pages do.
        writeSettings({{"loginsee", "1"}, {"autologin", ""}});
        // The login dialog the start opens for this setting is closed unused.
        ModalDriver dialogDriver("Tfrmlogin", [](QWidget *dialog) { dialog->close(); });
        auto form = startedForm();
        MessageBox::takeShown();
        emit form->notifier()->activated(Kind::PayoutProcessed);
        QCOMPARE(child<QTabWidget>(form.get(), "PageControl1")->currentIndex(), 0);
        MessageBox::takeShown();
        QSignalSpy finished(form->watch(), &Watch::checkFinished);
        emit form->trayIcon()->checkRequested();
        const QList<MessageBox::Shown> boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0).text, QStringLiteral("登录后才可以查看！"));
        QVERIFY(!form->watch()->checking());
        QCOMPARE(m_service->count("getlist"), 0);
    }

    void checkNowReadsTheLists()
    {
        auto form = startedForm();
        QSignalSpy finished(form->watch(), &Watch::checkFinished);
        emit form->trayIcon()->checkRequested();
        QVERIFY(form->watch()->checking());
        QVERIFY(finished.wait(5000));
        QCOMPARE(m_service->count("getlist"), 1);
    }

    void signedInBarShowsEveryControlWhole_data()
    {
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("watchText");
        QTest::newRow("a usual name") << QStringLiteral("buyer23224") << QString();
        QTest::newRow("a Chinese name") << QStringLiteral("张三丰李四") << QString();
        QTest::newRow("the watch line in use") << QStringLiteral("buyer23224") << Watch::unreachableText();
    }

    void signedInBarShowsEveryControlWhole()
    {
        // Signed in, with the watch's link beside the record's: the bar's texts are never cut,
        // the buyer's name least of all (the window's width is fixed); the watch's own line
        // takes what is left.
        QFETCH(QString, userName);
        QFETCH(QString, watchText);
        auto form = startedForm();
        form->ShowSignedInBar(userName, QStringLiteral("1250"), true);
        emit form->watch()->statusText(watchText);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(!child<QWidget>(form.get(), "lblrecent")->isHidden());
        for (const char *name : {"lblweb", "lblly", "lbljf", "lbljfhl", "lblexit", "lblrecent", "lblclickouts", "BitBtn1"}) {
            auto *w = child<QWidget>(form.get(), name);
            // Once the bar's layout has taken the new texts in.
            QTRY_VERIFY2(w->width() >= w->sizeHint().width(),
                     qPrintable(QStringLiteral("%1: %2 of %3").arg(name).arg(w->width()).arg(w->sizeHint().width())));
        }
        // The name is whole where the font leaves room for it (the program's own fonts do);
        // where a wider font does not, it ends in "…" and the whole name is its tooltip,
        // never a name cut without a word.
        auto *name = child<ElidedLabel>(form.get(), "lbluserinfo");
        const QString whole = QStringLiteral("用户名：") + userName;
        QCOMPARE(name->text(), whole);
        QTRY_VERIFY2(name->width() >= name->sizeHint().width() || (name->isElided() && name->toolTip() == whole),
                     qPrintable(QStringLiteral("%1 of %2, shown \"%3\"").arg(name->width()).arg(name->sizeHint().width()).arg(name->shownText())));
#ifndef Q_OS_WIN
        QVERIFY2(!name->isElided(), qPrintable(name->shownText()));
#endif
    }

    void textsInTheBottomBar()
    {
        auto form = startedForm();
        auto *line = child<ElidedLabel>(form.get(), "lblwatch");
        QVERIFY(line->text().isEmpty());
        const QString text = QStringLiteral("返利已到账：+8.28 元，当前可提款 8.28 元");
        emit form->notifier()->fallbackText(text);
        QCOMPARE(line->text(), text);
        // The watch's status replaces it and clears once the service is back.
        emit form->watch()->statusText(Watch::unreachableText());
        QCOMPARE(line->text(), Watch::unreachableText());
        emit form->watch()->statusText(QString());
        QVERIFY(line->text().isEmpty());
    }

    // What the watch saw change is read again where a page shows it: the purchase list at the
    // page the buyer is on, and the payout list; the page on display stays.
    void changedListsReadAgain()
    {
        QString twenty;
        for (int i = 0; i < 20; ++i)
            twenty += QStringLiteral("宝贝%1,5,1.00,0|").arg(i);
        m_service->setReply("getlist", twenty + "45");
        m_service->setReply("gettxlist", "2026-12-01 10:00:00,50.00,0|10");
        auto form = startedForm();
        form->watch()->stop();
        auto *pages = child<QTabWidget>(form.get(), "PageControl1");
        pages->setCurrentIndex(1);
        QTRY_VERIFY(form->recordsPage()->loaded());
        child<QPushButton>(form.get(), "btnnext")->click();
        QTRY_COMPARE(pageRequests("getlist", "2"), 1);
        pages->setCurrentIndex(2);
        QTRY_COMPARE(m_service->count("gettxlist"), 1);
        QTRY_VERIFY(form->payoutPage()->loaded());

        QCOMPARE(check(*form), Watch::Outcome::Baseline);
        QCOMPARE(pageRequests("getlist", "2"), 2);
        QCOMPARE(m_service->count("gettxlist"), 2);
        // Nothing changed: nothing read again.
        QCOMPARE(check(*form), Watch::Outcome::Compared);
        QCOMPARE(m_service->count("gettxlist"), 3);

        m_service->setReply("getlist", "新宝贝,7,3.50,0|" + twenty + "46");
        m_service->setReply("gettxlist", "2026-12-01 10:00:00,50.00,1|10");
        QCOMPARE(check(*form), Watch::Outcome::Compared);
        // The watch's own reading of page 2, and the page's.
        QTRY_COMPARE(pageRequests("getlist", "2"), 4);
        QTRY_COMPARE(m_service->count("gettxlist"), 5);
        QCOMPARE(form->recordsPage()->paipaiPage(), 2);
        QCOMPARE(pages->currentIndex(), 2);
        // The mall list is not on display: not read for the page.
        QCOMPARE(m_service->count("getmalllist"), 3);
    }

    // A payout notice names the account the last login gave, not the account box's setting:
    // the automatic login at start, which comes before the watch is made, and a later one.
    void payoutNamesTheLoginsAccount()
    {
        m_service->setReply("login", QStringLiteral("88|10001^555566667777"));
        m_service->setReply("gettxlist", "2026-12-01 10:00:00,50.00,0|10");
        writeSettings({{"rndcode", "123456789012"}, {"autologin", "1"}, {"globalusername", QStringLiteral("李四")},
                       {"globalPassword", DES::EncryptToHex(LocalText::encode("secret"), configFor(QString()).credentialKey)},
                       {"alipay", "123456789"}});
        // The login gives a fixed code: no snapshot of an earlier run for it.
        QFile::remove(ClickoutLog::defaultPath());
        QFile::remove(ClickoutRecord::pendingPath(ClickoutLog::defaultPath()));
        auto form = makeForm(m_service->base());
        QTRY_VERIFY(form->state().loggedIn);
        QCOMPARE(form->state().rndcode, QStringLiteral("555566667777"));
        form->Timer2()->stop();
        form->Timer2Timer();
        form->watch()->stop();
        QCOMPARE(check(*form), Watch::Outcome::Baseline);
        m_service->setReply("gettxlist", "2026-12-01 10:00:00,50.00,1|10");
        QCOMPARE(check(*form), Watch::Outcome::Compared);
        QCOMPARE(form->watch()->history().entries().size(), 1);
        QCOMPARE(form->watch()->history().entries().at(0).notice.text,
                 QStringLiteral("提款已处理：50 元已打入财付通帐号 10001"));

        // A login while the watch runs: its account from then on.
        LoginAnswer answer;
        answer.ok = true;
        answer.payoutAccount = QStringLiteral("30003");
        form->client().applyLogin(QStringLiteral("李四"), answer);
        m_service->setReply("gettxlist", "2026-12-02 10:00:00,8.00,1|2026-12-01 10:00:00,50.00,1|10");
        QCOMPARE(check(*form), Watch::Outcome::Compared);
        QCOMPARE(form->watch()->history().entries().at(0).notice.text,
                 QStringLiteral("提款已处理：8 元已打入财付通帐号 30003"));
    }

    // "最近通知": from the bar's link or the tray's menu, one window, newest first with the time,
    // plain text, used with the keyboard: Enter on a row leads where its notice leads.
    void recentNotices()
    {
        m_service->setReply("getlist", "纯棉T恤,5,1.20,0|1");
        m_service->setReply("gettxlist", "2026-12-01 10:00:00,50.00,0|10");
        auto form = startedForm();
        form->watch()->stop();
        auto *link = child<LinkLabel>(form.get(), "lblrecent");
        QVERIFY(link->isVisible());
        link->setFocus();
        QTest::keyClick(link, Qt::Key_Return);
        RecentNotices *window = form->recentNotices();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        auto *list = child<QTreeWidget>(window, "ListRecentNotices");
        QVERIFY(child<QLabel>(window, "lblnonotice")->isVisible());
        QCOMPARE(list->topLevelItemCount(), 0);

        QCOMPARE(check(*form), Watch::Outcome::Baseline);
        m_service->setReply("getlist", "<b>宝贝</b>,7,3.50,0|纯棉T恤,5,1.20,0|2");
        m_service->setReply("gettxlist", "2026-12-01 10:00:00,50.00,1|10");
        QCOMPARE(check(*form), Watch::Outcome::Compared);
        // Shown while open, newest first.
        QCOMPARE(list->topLevelItemCount(), 2);
        QVERIFY(list->isVisible());
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("提款已处理：50 元已打入您的财付通帐号"));
        QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("新的返利订单：<b>宝贝</b>，可返 3.50 元"));
        QCOMPARE(list->topLevelItem(0)->text(0), RecentNotices::TimeText(form->watch()->history().entries().at(0).at));
        QVERIFY(list->topLevelItem(0)->text(0).contains(QRegularExpression("^\\d\\d-\\d\\d \\d\\d:\\d\\d$")));
        saveShot(window, "recent-notices");
        saveShot(form.get(), "recent-link");

        // The keyboard: the list has the focus, the newest row is current; down and Enter.
        window->activateWindow();
        list->setFocus();
        QCOMPARE(list->currentItem(), list->topLevelItem(0));
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(child<QTabWidget>(form.get(), "PageControl1")->currentIndex(), 1);
        QTest::keyClick(list, Qt::Key_Escape);
        QVERIFY(!window->isVisible());

        // The tray's entry opens the same window again.
        emit form->trayIcon()->recentRequested();
        QCOMPARE(form->recentNotices(), window);
        QVERIFY(window->isVisible());
    }

    // "打开 Kestrova" with a box open over the minimized window: the window is restored and the
    // box is in front of it.
    void openFromTheTrayRestoresTheWindowUnderABox()
    {
        auto form = startedForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QMessageBox box(QMessageBox::Warning, QStringLiteral("提示信息"), QStringLiteral("登录后才可以查看！"),
                        QMessageBox::Ok, form.get());
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(QApplication::activeModalWidget(), &box);
        form->showMinimized();
        QTRY_VERIFY(form->isMinimized());

        emit form->trayIcon()->openRequested();
        QVERIFY(!form->isMinimized());
        QVERIFY(form->isVisible());
        QVERIFY(box.isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), &box);
    }

    void quitFromTheTrayEndsTheProgram()
    {
        auto form = startedForm();
        form->show();
        form->state().alipay = QStringLiteral("12345678");
        emit form->trayIcon()->quitRequested();
        QTRY_VERIFY(!form->isVisible());
        // The settings were written as at a close by the window's own button.
        QCOMPARE(readSettings().value("alipay"), QStringLiteral("12345678"));
    }
};

KESTROVA_TEST_MAIN(TestWatchWindow)
#include "test_watch_window.moc"
