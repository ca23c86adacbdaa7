// The watch's notices on the desktop: the Notify call the desktop's notification service gets
// (checked by a notification service of the test's own on a private session bus; one check's
// notices as the watch tells them), a click on a notice coming back as its kind, and where a
// notice goes without the service: the tray's balloon, or the window's bottom bar. And the tray icon: its menu and its click.

#include "TestMain.h"

#include "platform/AppIcon.h"
#include "platform/DesktopNotifier.h"
#include "platform/TrayIcon.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWidget>

#ifdef KESTROVA_HAVE_DBUS
#include "FakeService.h"
#include "NotificationService.h"
#include "core/AppConfig.h"
#include "core/Client.h"
#include "core/ClickoutLog.h"
#include "core/ClickoutRecord.h"
#include "core/Watch.h"

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#endif

namespace {

using Kind = WatchNotice::Kind;
using Route = DesktopNotifier::Route;

// Waits until `spy` has `count` emissions (or fails the test).
bool WaitFor(QSignalSpy &spy, int count)
{
    while (spy.count() < count) {
        if (!spy.wait(10000))
            return false;
    }
    return true;
}

}  // namespace

// The notices must not reach the desktop's own notification service: the test needs a session
// bus of its own. ctest gives it one under dbus-run-session.
#ifdef KESTROVA_HAVE_DBUS
#define REQUIRE_PRIVATE_BUS()                                                                        \
    do {                                                                                             \
        if (!qEnvironmentVariableIsSet("KESTROVA_PRIVATE_SESSION_BUS"))                              \
            QSKIP("needs a private session bus: ctest runs this test under dbus-run-session when " \
                  "that is installed (Debian package dbus-daemon)");                                 \
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "dbus-run-session gave no session bus"); \
    } while (false)
#else
#define REQUIRE_PRIVATE_BUS() \
    do {                      \
    } while (false)
#endif

class TestNotifier : public QObject
{
    Q_OBJECT

private slots:
#ifdef KESTROVA_HAVE_DBUS
    void serviceGetsTheNotice()
    {
        REQUIRE_PRIVATE_BUS();
        NotificationService service;
        QVERIFY2(service.start(), qPrintable(service.lastError()));
        DesktopNotifier notifier;
        QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
        QSignalSpy fallback(&notifier, &WatchNotifier::fallbackText);

        const QString text = QStringLiteral("新购买：某旗舰店 羽绒服 ¥399.00，预计返利 ¥12.50");
        notifier.notify({Kind::Rebated, text});
        QVERIFY(WaitFor(delivered, 1));
        QCOMPARE(delivered.at(0).at(0).value<Route>(), Route::Service);
        QCOMPARE(delivered.at(0).at(1).value<Kind>(), Kind::Rebated);
        QCOMPARE(fallback.count(), 0);

        QCOMPARE(service.calls().size(), 1);
        const NotificationService::Call call = service.calls().first();
        QCOMPARE(call.appName, QStringLiteral("Kestrova"));
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.appIcon, QStringLiteral("kestrova"));
        QCOMPARE(call.summary, QStringLiteral("Kestrova"));
        QCOMPARE(call.body, text);
        QCOMPARE(call.actions, (QStringList{QStringLiteral("default"), QStringLiteral("打开 Kestrova")}));
        QVERIFY(call.hints.isEmpty());
        QCOMPARE(call.expireTimeout, -1);
    }

    // A click on a notice gives the kind of that notice, not of the latest one; other actions,
    // closed notices and notices the service gave to other programs give nothing.
    void clickGivesTheNoticesKind()
    {
        REQUIRE_PRIVATE_BUS();
        NotificationService service;
        QVERIFY2(service.start(), qPrintable(service.lastError()));
        DesktopNotifier notifier;
        QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
        QSignalSpy activated(&notifier, &WatchNotifier::activated);

        notifier.notify({Kind::PayoutProcessed, QStringLiteral("提现已处理")});
        notifier.notify({Kind::ClaimDue, QStringLiteral("有购买可以申领返利")});
        QVERIFY(WaitFor(delivered, 2));
        const uint payoutId = service.calls().at(0).id;
        const uint claimId = service.calls().at(1).id;
        QVERIFY(payoutId != claimId);

        // Signals arrive in the order sent: the ones to ignore go before the one that counts.
        service.invokeAction(claimId, QStringLiteral("other"));
        service.invokeAction(claimId + payoutId + 100);
        service.invokeAction(payoutId);
        QVERIFY(WaitFor(activated, 1));
        // A notice the service has closed is not this program's any more.
        service.closeNotice(payoutId);
        service.invokeAction(payoutId);
        service.invokeAction(claimId);
        QVERIFY(WaitFor(activated, 2));
        QCOMPARE(activated.count(), 2);
        QCOMPARE(activated.at(0).at(0).value<Kind>(), Kind::PayoutProcessed);
        QCOMPARE(activated.at(1).at(0).value<Kind>(), Kind::ClaimDue);
    }

    // The body is always escaped: an item name from the rebate service never turns into a link,
    // a picture or bold text, also where the service reads markup without saying so (dunst
    // lists no "body-markup").
    void bodyEscapedForMarkup_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        const QString escaped = QStringLiteral("新的返利订单：&lt;a href=&quot;http://x&quot;&gt;杯&lt;/a&gt; &amp; "
                                               "&lt;img src=&quot;file:///etc&quot;&gt;，可返 1 元");
        QTest::newRow("markup not listed") << QStringList{"actions", "body"} << escaped;
        QTest::newRow("markup") << QStringList{"actions", "body", "body-markup"} << escaped;
    }

    void bodyEscapedForMarkup()
    {
        REQUIRE_PRIVATE_BUS();
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        NotificationService service;
        service.setCapabilities(capabilities);
        QVERIFY2(service.start(), qPrintable(service.lastError()));
        DesktopNotifier notifier;
        QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
        notifier.notify({Kind::NewPurchase, QStringLiteral("新的返利订单：<a href=\"http://x\">杯</a> & <img src=\"file:///etc\">，可返 1 元")});
        QVERIFY(WaitFor(delivered, 1));
        QCOMPARE(service.bodies(), QStringList{body});
    }

    // One check that found many new purchases shows one bubble, summarised, its item name
    // escaped: the watch against the lists of a loopback service, its notices on the bus.
    void oneCheckOneBubble()
    {
        REQUIRE_PRIVATE_BUS();
        // The watch's first check of the code takes a baseline: no snapshot of an earlier run.
        QFile::remove(ClickoutLog::defaultPath());
        QFile::remove(ClickoutRecord::pendingPath(ClickoutLog::defaultPath()));
        NotificationService service;
        QVERIFY2(service.start(), qPrintable(service.lastError()));
        FakeService lists;
        lists.setEmptyLists();
        AppConfig config = AppConfig::defaults();
        config.serviceBase = lists.base();
        Client client(config);
        client.state().rndcode = QStringLiteral("123456789012");
        DesktopNotifier notifier;
        Watch watch(client, notifier);
        QSignalSpy finished(&watch, &Watch::checkFinished);
        QVERIFY(watch.checkNow());
        QVERIFY(WaitFor(finished, 1));
        QCOMPARE(finished.at(0).at(0).value<Watch::Outcome>(), Watch::Outcome::Baseline);

        lists.setReply("getlist", QStringLiteral("<b>宝贝</b>,7,3.33,0|水杯,5,1.01,0|雨伞,5,0.10,0|"
                                                 "纯棉T恤,5,0.20,0|蓝色背包,5,12.00,0|5"));
        QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
        QVERIFY(watch.checkNow());
        QVERIFY(WaitFor(finished, 2));
        QCOMPARE(finished.at(1).at(0).value<Watch::Outcome>(), Watch::Outcome::Compared);
        QVERIFY(WaitFor(delivered, 1));
        QCOMPARE(service.bodies(), QStringList{QStringLiteral("5 笔新返利订单，可返 16.64 元（&lt;b&gt;宝贝&lt;/b&gt; 等）")});
    }

    // Any program on the bus can send the service's signals: only the service's own click counts.
    void clickFromAnotherProgramIgnored()
    {
        REQUIRE_PRIVATE_BUS();
        NotificationService service;
        QVERIFY2(service.start(), qPrintable(service.lastError()));
        DesktopNotifier notifier;
        QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
        QSignalSpy activated(&notifier, &WatchNotifier::activated);
        notifier.notify({Kind::ClaimDue, QStringLiteral("可申请补单")});
        QVERIFY(WaitFor(delivered, 1));
        const uint id = service.calls().at(0).id;
        service.invokeActionAsAnotherProgram(id);
        // The service's own click comes after the other program's: once it is seen, the other
        // one has been handled (and ignored).
        service.invokeAction(id);
        QVERIFY(WaitFor(activated, 1));
        QTest::qWait(50);
        QCOMPARE(activated.count(), 1);
    }

    // A click that reaches the program before the service's answer with the notice's id is
    // kept for that id: the service's own counts once the answer comes, another program's never.
    void earlyClick_data()
    {
        QTest::addColumn<bool>("fromService");
        QTest::addColumn<int>("clicks");
        QTest::newRow("the service's own") << true << 1;
        QTest::newRow("another program's") << false << 0;
    }

    void earlyClick()
    {
        REQUIRE_PRIVATE_BUS();
        QFETCH(bool, fromService);
        QFETCH(int, clicks);
        NotificationService service;
        QVERIFY2(service.start(), qPrintable(service.lastError()));
        DesktopNotifier notifier;
        QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
        QSignalSpy activated(&notifier, &WatchNotifier::activated);
        // The first notice waits for the service's capabilities; the second is sent at once.
        notifier.notify({Kind::Rebated, QStringLiteral("返利到账：¥8.80")});
        QVERIFY(WaitFor(delivered, 1));
        notifier.notify({Kind::ClaimDue, QStringLiteral("可申请补单")});
        // The test's service numbers its notices one up, and answers only once this test is
        // back in the event loop: the click is on the bus before the answer.
        const uint id = service.calls().at(0).id + 1;
        if (fromService)
            service.invokeAction(id);
        else
            service.invokeActionAsAnotherProgram(id);
        QVERIFY(WaitFor(delivered, 2));
        QCOMPARE(service.calls().at(1).id, id);
        // A kept click is matched as the answer is taken in, right after delivered().
        QCOMPARE(activated.count(), clicks);
        service.invokeAction(id);
        QVERIFY(WaitFor(activated, clicks + 1));
        for (const auto &args : activated)
            QCOMPARE(args.at(0).value<Kind>(), Kind::ClaimDue);
    }

    // Without a service that takes it, the notice goes to the bottom bar, exactly once, and
    // the notifier is not held up.
    void withoutServiceTheBarTakesIt_data()
    {
        QTest::addColumn<QString>("service");
        QTest::newRow("no owner of the name") << "absent";
        QTest::newRow("the owner left") << "stopped";
        QTest::newRow("the service answers with an error") << "failing";
    }

    void withoutServiceTheBarTakesIt()
    {
        REQUIRE_PRIVATE_BUS();
        QFETCH(QString, service);
        NotificationService notifications;
        DesktopNotifier notifier;
        QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
        QSignalSpy fallback(&notifier, &WatchNotifier::fallbackText);
        QSignalSpy activated(&notifier, &WatchNotifier::activated);
        if (service != "absent")
            QVERIFY2(notifications.start(), qPrintable(notifications.lastError()));
        if (service == "stopped") {
            notifier.notify({Kind::NewPurchase, QStringLiteral("第一条")});
            QVERIFY(WaitFor(delivered, 1));
            QCOMPARE(delivered.last().at(0).value<Route>(), Route::Service);
            notifications.stop();
            delivered.clear();
        }
        notifications.setFailing(service == "failing");

        const QString text = QStringLiteral("返利到账：¥8.80");
        notifier.notify({Kind::Rebated, text});
        QVERIFY(WaitFor(delivered, 1));
        QCOMPARE(delivered.at(0).at(0).value<Route>(), Route::Bar);
        QCOMPARE(fallback.count(), 1);
        QCOMPARE(fallback.at(0).at(0).toString(), text);
        QCOMPARE(activated.count(), 0);
        if (service == "failing")
            QCOMPARE(notifications.bodies(), QStringList{text});
    }

    // A service that refuses each notice of a check: they come back one by one and still share
    // one balloon.
    void serviceRefusesTheTrayTakesThem()
    {
        REQUIRE_PRIVATE_BUS();
        NotificationService notifications;
        notifications.setFailing(true);
        QVERIFY2(notifications.start(), qPrintable(notifications.lastError()));
        QSystemTrayIcon tray(AppIcon());
        tray.show();
        DesktopNotifier notifier(&tray);
        QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
        QSignalSpy balloons(&notifier, &DesktopNotifier::trayMessageShown);
        // Every kind, as one check can tell them.
        notifier.notify({Kind::NewPurchase, QStringLiteral("新的返利订单：水杯，可返 1.01 元")});
        notifier.notify({Kind::Rebated, QStringLiteral("返利已到账：+8.28 元，当前可提款 8.28 元")});
        notifier.notify({Kind::PayoutProcessed, QStringLiteral("提款已处理：50 元已打入您的财付通帐号")});
        notifier.notify({Kind::ClaimDue, QStringLiteral("雨伞 点击已15天仍未出现在购买记录中，可申请补单")});
        QVERIFY(WaitFor(delivered, 4));
        QCOMPARE(notifications.bodies().size(), 4);
        QCOMPARE(balloons.count(), 1);
        QCOMPARE(balloons.at(0).at(0).toString(), notifications.bodies().join(u'\n'));
    }

    // The service program for tests of the whole client: each notice's body becomes a line of
    // its file, and with --click each notice is clicked.
    void serviceProgramRecordsAndClicks()
    {
        REQUIRE_PRIVATE_BUS();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("notices.txt"));
        QProcess program;
        program.start(QStringLiteral(KESTROVA_TEST_NOTIFICATIONS), {path, QStringLiteral("--click")});
        QVERIFY(program.waitForStarted());
        while (!program.canReadLine())
            QVERIFY2(program.waitForReadyRead(10000), program.readAllStandardError().constData());
        QCOMPARE(program.readLine(), QByteArray("ready\n"));

        DesktopNotifier notifier;
        QSignalSpy activated(&notifier, &WatchNotifier::activated);
        notifier.notify({Kind::Rebated, QStringLiteral("返利到账：¥8.80")});
        notifier.notify({Kind::ClaimDue, QStringLiteral("可以申领返利")});
        QVERIFY(WaitFor(activated, 2));
        QCOMPARE(activated.at(0).at(0).value<Kind>(), Kind::Rebated);
        QCOMPARE(activated.at(1).at(0).value<Kind>(), Kind::ClaimDue);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("返利到账：¥8.80\n可以申领返利\n"));
        program.terminate();
        QVERIFY(program.waitForFinished());
    }
#endif

    // Without the notification service (and always on Windows) a visible tray icon shows the
    // notices of one check in one balloon, a line each (a balloon replaces the one before), and
    // a click on it gives the kind of its first line; the next check has a balloon of its own.
    void withoutServiceTheTrayTakesIt()
    {
        REQUIRE_PRIVATE_BUS();
        QSystemTrayIcon tray(AppIcon());
        tray.show();
        DesktopNotifier notifier(&tray);
        QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
        QSignalSpy balloons(&notifier, &DesktopNotifier::trayMessageShown);
        QSignalSpy fallback(&notifier, &WatchNotifier::fallbackText);
        QSignalSpy activated(&notifier, &WatchNotifier::activated);

        // A click on a balloon of some other part of the program, before any notice: nothing.
        emit tray.messageClicked();
        QCOMPARE(activated.count(), 0);

        const QString order = QStringLiteral("新的返利订单：水杯，可返 1.01 元");
        const QString payout = QStringLiteral("提款已处理：50 元已打入您的财付通帐号");
        notifier.notify({Kind::NewPurchase, order});
        notifier.notify({Kind::PayoutProcessed, payout});
        QVERIFY(WaitFor(delivered, 2));
        for (const auto &args : delivered)
            QCOMPARE(args.at(0).value<Route>(), Route::Tray);
        QCOMPARE(fallback.count(), 0);
        QCOMPARE(balloons.count(), 1);
        QCOMPARE(balloons.at(0).at(0).toString(), order + u'\n' + payout);

        emit tray.messageClicked();
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).value<Kind>(), Kind::NewPurchase);

        const QString claim = QStringLiteral("雨伞 点击已15天仍未出现在购买记录中，可申请补单");
        notifier.notify({Kind::ClaimDue, claim});
        QVERIFY(WaitFor(delivered, 3));
        QCOMPARE(balloons.count(), 2);
        QCOMPARE(balloons.at(1).at(0).toString(), claim);
        emit tray.messageClicked();
        QCOMPARE(activated.count(), 2);
        QCOMPARE(activated.at(1).at(0).value<Kind>(), Kind::ClaimDue);
    }

    // Windows keeps 255 characters of a balloon: long lines are cut to share them, a short one
    // stays whole, and every line keeps its start.
    void longBalloonKeepsEveryLine()
    {
        REQUIRE_PRIVATE_BUS();
        QSystemTrayIcon tray(AppIcon());
        tray.show();
        DesktopNotifier notifier(&tray);
        QSignalSpy balloons(&notifier, &DesktopNotifier::trayMessageShown);
        const QStringList texts{QStringLiteral("新的返利订单：") + QString(300, u'杯'),
                                QStringLiteral("返利已到账：+8.28 元，当前可提款 8.28 元"),
                                QStringLiteral("雨伞") + QString(200, u'伞') + QStringLiteral(" 点击已15天")};
        notifier.notify({Kind::NewPurchase, texts.at(0)});
        notifier.notify({Kind::Rebated, texts.at(1)});
        notifier.notify({Kind::ClaimDue, texts.at(2)});
        QVERIFY(WaitFor(balloons, 1));
        const QString text = balloons.at(0).at(0).toString();
        QVERIFY2(text.size() <= 255, qPrintable(QString::number(text.size())));
        const QStringList lines = text.split(u'\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(1), texts.at(1));
        for (int i : {0, 2}) {
            QVERIFY(lines.at(i).endsWith(QChar(0x2026)));
            QVERIFY(texts.at(i).startsWith(lines.at(i).chopped(1)));
            // The room is shared: each long line gets about half of what the short one leaves.
            QVERIFY2(lines.at(i).size() >= 100, qPrintable(lines.at(i)));
        }
    }

    // A tray icon that is not shown (the desktop has no tray), or none at all: the bottom bar.
    void withoutTrayTheBarTakesIt_data()
    {
        QTest::addColumn<bool>("withIcon");
        QTest::newRow("hidden icon") << true;
        QTest::newRow("no icon") << false;
    }

    void withoutTrayTheBarTakesIt()
    {
        REQUIRE_PRIVATE_BUS();
        QFETCH(bool, withIcon);
        QSystemTrayIcon tray(AppIcon());
        DesktopNotifier notifier(withIcon ? &tray : nullptr);
        QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
        QSignalSpy fallback(&notifier, &WatchNotifier::fallbackText);

        notifier.notify({Kind::PayoutProcessed, QStringLiteral("提现已处理：¥50.00")});
        QVERIFY(WaitFor(delivered, 1));
        QCOMPARE(delivered.at(0).at(0).value<Route>(), Route::Bar);
        QCOMPARE(fallback.count(), 1);
        QCOMPARE(fallback.at(0).at(0).toString(), QStringLiteral("提现已处理：¥50.00"));
    }

    void trayIconLooksLikeTheProgram()
    {
        TrayIcon tray;
        QSystemTrayIcon *icon = tray.systemTrayIcon();
        QVERIFY(icon);
        QCOMPARE(icon->toolTip(), QStringLiteral("Kestrova"));
        QVERIFY(!icon->icon().isNull());
        QCOMPARE(icon->icon().availableSizes(), AppIcon().availableSizes());
        QCOMPARE(icon->contextMenu(), tray.menu());
        // Shown exactly where the desktop has a tray.
        QCOMPARE(tray.isShown(), QSystemTrayIcon::isSystemTrayAvailable());
    }

    // The menu has exactly four entries, in this order; each sends its own request only.
    void trayMenuEntries_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("request");
        QTest::newRow("open") << 0 << QStringLiteral("打开 Kestrova") << "open";
        QTest::newRow("check") << 1 << QStringLiteral("立即检查") << "check";
        QTest::newRow("recent") << 2 << QStringLiteral("最近通知") << "recent";
        QTest::newRow("quit") << 3 << QStringLiteral("退出") << "quit";
    }

    void trayMenuEntries()
    {
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(QString, request);
        TrayIcon tray;
        const QList<QAction *> actions = tray.menu()->actions();
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions.at(index)->text(), text);

        QSignalSpy open(&tray, &TrayIcon::openRequested);
        QSignalSpy check(&tray, &TrayIcon::checkRequested);
        QSignalSpy quit(&tray, &TrayIcon::quitRequested);
        QSignalSpy recent(&tray, &TrayIcon::recentRequested);
        actions.at(index)->trigger();
        QCOMPARE(open.count(), request == "open" ? 1 : 0);
        QCOMPARE(check.count(), request == "check" ? 1 : 0);
        QCOMPARE(quit.count(), request == "quit" ? 1 : 0);
        QCOMPARE(recent.count(), request == "recent" ? 1 : 0);
    }

    // A click on the icon opens the window; the other ways of activating it do not.
    void trayIconClick_data()
    {
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::addColumn<int>("opens");
        QTest::newRow("click") << QSystemTrayIcon::Trigger << 1;
        QTest::newRow("context menu") << QSystemTrayIcon::Context << 0;
        QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << 0;
    }

    void trayIconClick()
    {
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QFETCH(int, opens);
        TrayIcon tray;
        QSignalSpy open(&tray, &TrayIcon::openRequested);
        QSignalSpy check(&tray, &TrayIcon::checkRequested);
        QSignalSpy quit(&tray, &TrayIcon::quitRequested);
        emit tray.systemTrayIcon()->activated(reason);
        QCOMPARE(open.count(), opens);
        QCOMPARE(check.count() + quit.count(), 0);
    }

    // With the icon in the tray and a balloon shown, closing the last window still ends the
    // program's event loop (tray programs often turn that off; this one must not). Last: it
    // runs the application's loop to its end.
    void trayDoesNotKeepTheProgram()
    {
        QVERIFY(QApplication::quitOnLastWindowClosed());
        QWidget window;
        TrayIcon tray(&window);
        tray.systemTrayIcon()->show();
        tray.systemTrayIcon()->showMessage(QStringLiteral("Kestrova"), QStringLiteral("新购买"));
        QVERIFY(QApplication::quitOnLastWindowClosed());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTimer::singleShot(0, &window, &QWidget::close);
        // Should the loop not end, a guard ends it with another code instead of hanging the run.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
        guard.start(30000);
        QCOMPARE(QApplication::exec(), 0);
    }
};

KESTROVA_TEST_MAIN(TestNotifier)
#include "test_notifier.moc"
