// One instance per user: the first start listens on a local socket in the user's folder (in the
// private runtime folder when that folder is too long for a socket path), which the user's later
// starts reach and no other user may use; a later start brings the running window up, restored
// from minimized, with a box open over it in front.

#include "TestMain.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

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
};

KESTROVA_TEST_MAIN(TestSingleInstance)
#include "test_singleinstance.moc"
