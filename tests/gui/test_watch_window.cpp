// The watch in the main window: started with the start-up notice, its notices leading to their
// page or dialog, its texts in the bottom bar, and the tray's "立即检查" behind the record gate.

#include "FakeService.h"
#include "GuiTestUtil.h"
#include "TestMain.h"

#include "core/Watch.h"
#include "platform/DesktopNotifier.h"
#include "platform/ElidedLabel.h"
#include "platform/MessageBox.h"
#include "platform/TrayIcon.h"

#include <QDir>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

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
