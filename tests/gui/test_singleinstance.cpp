// One instance per user: the first start listens on a local socket in the user's folder (in the
// private runtime folder when that folder is too long for a socket path), which the user's later
// starts reach and no other user may use; a later start brings the running window up, restored
// from minimized, with a box open over it in front. The installer's kestrova --quit asks the
// running one there to end and waits for it, within a bound.

#include "FakeService.h"
#include "GuiTestUtil.h"
#include "TestMain.h"
#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"
#include "platform/Startup.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// The sockets in `folder` whose names the instance uses.
QSet<QString> socketsIn(const QString &folder)
{
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("kestrova*.socket")}, QDir::System | QDir::Hidden | QDir::Files);
    return QSet<QString>(names.cbegin(), names.cend());
}
#endif

// quitRunning() for `folder` on a thread of its own, as the installer's kestrova --quit would
// call it, while this thread goes on (or stands still, as a program that does not answer).
class QuitCall
{
public:
    explicit QuitCall(const QString &folder)
        : m_result(std::make_shared<Result>())
    {
        m_thread.reset(QThread::create([result = m_result, folder] {
            QElapsedTimer timer;
            timer.start();
            SingleInstance quitter(folder);
            result->gone = quitter.quitRunning();
            result->elapsedMs = timer.elapsed();
        }));
        m_thread->start();
    }
    ~QuitCall()
    {
        if (m_thread)
            m_thread->wait();
    }

    // Whether the call returned within `msecs`; one still waiting is left to run on its own.
    bool returnedWithin(int msecs)
    {
        if (m_thread->wait(QDeadlineTimer(msecs)))
            return true;
        m_thread.release();
        return false;
    }
    bool waiting() const { return m_thread->isRunning(); }
    bool gone() const { return m_result->gone; }
    qint64 elapsedMs() const { return m_result->elapsedMs; }

private:
    struct Result {
        std::atomic<bool> gone{false};
        std::atomic<qint64> elapsedMs{-1};
    };
    std::shared_ptr<Result> m_result;
    std::unique_ptr<QThread> m_thread;
};

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    // The socket is open to its owner alone, in a folder no one else may write to (where the
    // socket could be replaced); the owner's later start still reaches it.
    void socketIsTheOwnersOnly_data()
    {
        QTest::addColumn<bool>("longFolder");
        QTest::newRow("in the user's folder") << false;
        QTest::newRow("folder too long for a socket path") << true;
    }

    void socketIsTheOwnersOnly()
    {
#ifndef Q_OS_UNIX
        QSKIP("a named pipe has no file mode");
#else
        QFETCH(bool, longFolder);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString folder = home.filePath(longFolder ? QString(100, u'k') : QStringLiteral("kestrova"));
        // A runtime folder of this test's own, made by Qt as for any program (its parent exists).
        const auto restoreRuntime = qScopeGuard([old = qgetenv("XDG_RUNTIME_DIR")] { qputenv("XDG_RUNTIME_DIR", old); });
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath(QStringLiteral("runtime"))));
        const QString socketFolder =
            longFolder ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : folder;
        const QSet<QString> before = socketsIn(socketFolder);

        // Under the usual mask a new socket is open to everyone: its mode is the program's doing.
        const mode_t mask = ::umask(022);
        SingleInstance instance(folder);
        const SingleInstance::Claim claim = instance.claim();
        ::umask(mask);
        QCOMPARE(claim, SingleInstance::Claim::First);

        const QSet<QString> made = socketsIn(socketFolder) - before;
        QCOMPARE(made.size(), 1);
        const QString socket = QDir(socketFolder).filePath(*made.cbegin());
        if (!longFolder)
            QCOMPARE(*made.cbegin(), QStringLiteral("kestrova.socket"));
        struct stat info;
        QCOMPARE(::lstat(QFile::encodeName(socket).constData(), &info), 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        QVERIFY2((info.st_mode & (S_IRWXG | S_IRWXO)) == 0, qPrintable(QString::number(info.st_mode & 07777, 8)));
        QCOMPARE(::stat(QFile::encodeName(socketFolder).constData(), &info), 0);
        QVERIFY2((info.st_mode & (S_IWGRP | S_IWOTH)) == 0, qPrintable(QString::number(info.st_mode & 07777, 8)));

        QSignalSpy activation(&instance, &SingleInstance::activationRequested);
        QLocalSocket later;
        later.connectToServer(socket);
        QVERIFY(later.waitForConnected(5000));
        later.write("activate\n");
        QTRY_COMPARE(activation.count(), 1);
#endif
    }

    // The running window minimized with a dialog open over it, and the box the dialog opened
    // over that: a later start restores the window, and the box comes up in front.
    void laterStartRestoresTheWindowUnderABox()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        SingleInstance instance(home.filePath(QStringLiteral("kestrova")));
        QCOMPARE(instance.claim(), SingleInstance::Claim::First);
        QWidget window;
        // As the program's start connects it.
        connect(&instance, &SingleInstance::activationRequested, &window, [&window] { SingleInstance::BringToFront(&window); });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QDialog dialog(&window);
        dialog.setModal(true);
        dialog.show();
        QDialog box(&dialog);
        box.setModal(true);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(QApplication::activeModalWidget(), &box);
        window.showMinimized();
        dialog.showMinimized();
        QTRY_VERIFY(window.isMinimized());

        QLocalSocket later;
        later.connectToServer(instance.serverName());
        QVERIFY(later.waitForConnected(5000));
        later.write("activate\n");
        QTRY_VERIFY(!window.isMinimized());
        QVERIFY(!dialog.isMinimized());
        QVERIFY(window.isVisible() && dialog.isVisible() && box.isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), &box);
    }

    // kestrova --quit where no Kestrova runs: done at once, with nothing left or made in the
    // user's folder.
    void quitWithNoneRunningEndsAtOnce_data()
    {
        QTest::addColumn<bool>("ranBefore");
        QTest::newRow("none ever ran (no folder)") << false;
        QTest::newRow("one ran and ended") << true;
    }

    void quitWithNoneRunningEndsAtOnce()
    {
        QFETCH(bool, ranBefore);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString folder = home.filePath(QStringLiteral("kestrova"));
        if (ranBefore)
            QCOMPARE(SingleInstance(folder).claim(), SingleInstance::Claim::First);

        QElapsedTimer timer;
        timer.start();
        QVERIFY(SingleInstance(folder).quitRunning());
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(QDir(folder).exists(), ranBefore);
        QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("kestrova.lock"))));
    }

    // A Kestrova that holds the lock but never answers (its event loop stands still here):
    // kestrova --quit gives up once its bound has passed, and says that one still runs.
    void quitUnansweredGivesUpWithinItsBound()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString folder = home.filePath(QStringLiteral("kestrova"));
        SingleInstance running(folder);
        QCOMPARE(running.claim(), SingleInstance::Claim::First);

        QuitCall quit(folder);
        QVERIFY2(quit.returnedWithin(SingleInstance::kQuitWaitMs + 5000), "still waiting past its bound");
        QVERIFY(!quit.gone());
        QVERIFY2(quit.elapsedMs() >= SingleInstance::kQuitWaitMs - 100 && quit.elapsedMs() < SingleInstance::kQuitWaitMs + 2000,
                 qPrintable(QString::number(quit.elapsedMs())));
    }

    // The running program with its start-up notice box open: kestrova --quit ends it as the
    // tray's 退出 would, the box closed, the settings written; the call returns once it is gone.
    // Last here: the program's end cannot be taken back in this process.
    void quitRequestEndsTheProgramUnderABox()
    {
        using namespace GuiTest;
        FakeService service;
        service.setReply("checklog", "服务升级通知|http://127.0.0.1:9/news.aspx");
        startRecording();
        MessageBox::setRecording(false);  // a real box, which only the request closes
        writeSettings({});
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString folder = home.filePath(QStringLiteral("kestrova"));
        std::unique_ptr<QuitCall> quit;
        {
            auto running = std::make_unique<SingleInstance>(folder);
            QCOMPARE(running->claim(), SingleInstance::Claim::First);
            // As the program's start connects it.
            connect(running.get(), &SingleInstance::quitRequested, qApp, &Startup::EndProgram);
            TForm1 form(configFor(service.base()));
            QString boxText;
            ModalDriver boxDriver("QMessageBox", [&](QWidget *box) {
                boxText = static_cast<QMessageBox *>(box)->text();
                quit = std::make_unique<QuitCall>(folder);
            });
            // Should nothing end the program, the test still ends (and fails on the status).
            QTimer::singleShot(60000, qApp, [] { QCoreApplication::exit(99); });

            const int status = Startup::RunMainWindow(&form);

            QCOMPARE(status, 0);
            QCOMPARE(boxText, QString("服务升级通知"));
            QVERIFY(quit);
            QVERIFY(!form.isVisible());
            QCOMPARE(QApplication::activeModalWidget(), nullptr);
            QCOMPARE(readSettings().size(), 6);
            QCOMPARE(readSettings().value("rndcode"), form.state().rndcode);
            // Until the program has let go of its lock, as main() ends, it still runs.
            QVERIFY(quit->waiting());
        }
        QVERIFY2(quit->returnedWithin(SingleInstance::kQuitWaitMs), "still waiting");
        QVERIFY(quit->gone());
    }
};

KESTROVA_TEST_MAIN(TestSingleInstance)
#include "test_singleinstance.moc"
