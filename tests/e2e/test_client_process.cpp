// The real program as a process: a termination signal closes it the normal way at any moment,
// the start-up dialogs and boxes included, so the settings are written; where they cannot be
// written, it says so on standard error and ends instead of waiting on a box.

#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTcpServer>

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A service address where nothing answers: the notice request fails quietly.
QByteArray deadServiceBase()
{
    QTcpServer unused;
    if (!unused.listen(QHostAddress::LocalHost))
        return QByteArray();
    return "http://127.0.0.1:" + QByteArray::number(unused.serverPort());
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

constexpr uid_t kNobody = 65534;

// The client in its own configuration folder. Run by root, it can be made to run as "nobody",
// so that folder permissions hold for it.
void startClient(QProcess &client, const QTemporaryDir &home, bool asNobody = false)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (asNobody) {
        env.insert("HOME", home.path());
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        client.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(127);
        });
    }
    client.setProcessEnvironment(env);
    // Run as nobody, the program's copy in the home folder is used: the build folder may not be
    // open to other users.
    client.start(asNobody ? home.filePath("kestrova") : QStringLiteral(KESTROVA_CLIENT_BINARY), {});
}

// True once the process catches SIGTERM and SIGINT (/proc/PID/status, "SigCgt"): from then on
// a signal is the program's to handle.
bool catchesTerminationSignals(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QRegularExpression caught("^SigCgt:\\s*([0-9a-fA-F]+)$", QRegularExpression::MultilineOption);
    const auto m = caught.match(QString::fromLatin1(status.readAll()));
    const quint64 mask = m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : 0;
    const quint64 wanted = (quint64(1) << (SIGTERM - 1)) | (quint64(1) << (SIGINT - 1));
    return (mask & wanted) == wanted;
}

QString instanceLock(const QTemporaryDir &home)
{
    return home.filePath("config/kestrova/kestrova.lock");
}

// The process named in the instance lock (QLockFile writes its holder's id on its first line).
qint64 lockHolder(const QTemporaryDir &home)
{
    return readFile(instanceLock(home)).split('\n').value(0).toLongLong();
}

} // namespace

class TestClientProcess : public QObject
{
    Q_OBJECT

private slots:
    void terminationSignalsWriteTheSettings_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void terminationSignalsWriteTheSettings()
    {
        QFETCH(int, signal);
        QTemporaryDir home;
        writeFile(home.filePath("config/kestrova/kestrova.conf"), "serviceBase=" + deadServiceBase() + "\n");

        QProcess client;
        startClient(client, home);
        QVERIFY(client.waitForStarted());
        const QString ini = home.filePath("config/dealkeep.ini");
        // The generated code is written at once; then the window is up.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ini), 20000);
        QTest::qWait(300);
        ::kill(pid_t(client.processId()), signal);
        QVERIFY(client.waitForFinished(20000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QSettings s(ini, QSettings::IniFormat);
        QCOMPARE(s.allKeys().size(), 6);
        QCOMPARE(s.value("rndcode").toString().size(), 12);
    }

    // A signal while start-up waits on a dialog or a box, before the main window was ever shown:
    // what shows is closed, then the main window, and the settings are written.
    void signalDuringStartupClosesNormally_data()
    {
        QTest::addColumn<QByteArray>("conf");       // kestrova.conf beyond serviceBase
        QTest::addColumn<QByteArray>("settings");   // dealkeep.ini before the start, empty: none
        QTest::addColumn<bool>("codeFirst");        // signal once the generated code is stored
        QTest::addColumn<QStringList>("keys");      // stored after the close
        QTest::newRow("start-up login dialog")
            << QByteArray() << QByteArray("[General]\nloginsee=1\n") << true
            << QStringList{"alipay", "autologin", "globalPassword", "globalusername", "loginsee", "rndcode"};
        QTest::newRow("configuration error box")
            << QByteArray("codePage=NO-SUCH-PAGE\n") << QByteArray() << false
            << QStringList{"alipay", "autologin", "globalPassword", "globalusername", "loginsee", "rndcode"};
        // The load stops at the wrong-typed value: the old store is kept aside and a new one
        // holds what is usable (the saved name) and the run's code.
        QTest::newRow("settings error box")
            << QByteArray() << QByteArray("[General]\nautologin=1, 2\nglobalusername=zhang\n") << false
            << QStringList{"alipay", "autologin", "globalPassword", "globalusername", "loginsee", "rndcode"};
        QTest::newRow("both boxes")
            << QByteArray("serviceBase=http://user:pw@127.0.0.1\n") << QByteArray("[General]\nloginsee=a, b\n") << false
            << QStringList{"alipay", "autologin", "globalPassword", "globalusername", "loginsee", "rndcode"};
    }

    void signalDuringStartupClosesNormally()
    {
        QFETCH(QByteArray, conf);
        QFETCH(QByteArray, settings);
        QFETCH(bool, codeFirst);
        QFETCH(QStringList, keys);
        QTemporaryDir home;
        writeFile(home.filePath("config/kestrova/kestrova.conf"), "serviceBase=" + deadServiceBase() + "\n" + conf);
        const QString ini = home.filePath("config/dealkeep.ini");
        if (!settings.isEmpty())
            writeFile(ini, settings);

        QProcess client;
        startClient(client, home);
        QVERIFY(client.waitForStarted());
        if (codeFirst)
            QTRY_VERIFY_WITH_TIMEOUT(QSettings(ini, QSettings::IniFormat).contains("rndcode"), 20000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(catchesTerminationSignals(client.processId()), 20000);
        ::kill(pid_t(client.processId()), SIGTERM);
        QVERIFY2(client.waitForFinished(20000), "still running");
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);

        QSettings s(ini, QSettings::IniFormat);
        QStringList stored = s.allKeys();
        stored.sort();
        QCOMPARE(stored, keys);
        QVERIFY(QRegularExpression("^[0-9]{12}$").match(s.value("rndcode").toString()).hasMatch());
        if (keys.contains("globalusername") && settings.contains("zhang"))
            QCOMPARE(s.value("globalusername").toString(), QString("zhang"));
        if (settings.contains("autologin=1, 2")) {
            // The wrong-typed value is in the store kept aside, never in the new one.
            QCOMPARE(s.value("autologin").toString(), QString());
            const QStringList aside = QDir(home.filePath("config")).entryList({"dealkeep.ini.unreadable-*"});
            QCOMPARE(aside.size(), 1);
            QSettings old(home.filePath("config/" + aside.first()), QSettings::IniFormat);
            QCOMPARE(old.value("autologin").toStringList(), (QStringList{"1", "2"}));
        }
        if (settings.contains("loginsee=1\n"))
            QCOMPARE(s.value("loginsee").toString(), QString("1"));
    }

    // Settings that cannot be written at a signal: said on standard error, status 1, no box to
    // wait on, and the stored values untouched.
    void unwritableStoreAtSignalExits_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("read-only file") << "file";
        QTest::newRow("read-only folder") << "folder";
        QTest::newRow("folder in place of the file") << "directory";
    }

    void unwritableStoreAtSignalExits()
    {
        QFETCH(QString, kind);
        const bool asNobody = kind == "folder" && ::geteuid() == 0;
        QTemporaryDir home;
        writeFile(home.filePath("config/kestrova/kestrova.conf"), "serviceBase=" + deadServiceBase() + "\n");
        const QString ini = home.filePath("config/dealkeep.ini");
        const QByteArray saved = "[General]\nalipay=12345678901\nautologin=\nglobalPassword=\nglobalusername=zhang\n"
                                 "loginsee=\nrndcode=000000000042\n";
        if (kind == "directory")
            QVERIFY(QDir().mkpath(ini));
        else
            writeFile(ini, saved);
        if (asNobody) {
            QVERIFY(QFile::copy(KESTROVA_CLIENT_BINARY, home.filePath("kestrova")));
            QCOMPARE(QProcess::execute("chown", {"-R", "65534:65534", home.path()}), 0);
        }
        if (kind == "file")
            QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner));
        if (kind == "folder")
            QCOMPARE(::chmod(QFile::encodeName(home.filePath("config")).constData(), 0500), 0);

        QProcess client;
        startClient(client, home, asNobody);
        QVERIFY(client.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(catchesTerminationSignals(client.processId()), 20000);
        ::kill(pid_t(client.processId()), SIGTERM);
        const bool finished = client.waitForFinished(20000);
        ::chmod(QFile::encodeName(home.filePath("config")).constData(), 0700);
        if (!finished)
            client.kill();
        QVERIFY2(finished, "waits on a box");
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(client.readAllStandardError());
        QVERIFY2(err.contains("settings were not saved") && err.contains(ini), qPrintable(err));
        if (kind != "directory")
            QCOMPARE(readFile(ini), saved);
    }

    // One instance per user: a second start asks the first to come up and ends at once.
    void secondStartBringsUpTheFirst()
    {
        QTemporaryDir home;
        writeFile(home.filePath("config/kestrova/kestrova.conf"), "serviceBase=" + deadServiceBase() + "\n");
        QProcess first;
        startClient(first, home);
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(lockHolder(home) == first.processId(), 20000);

        QProcess second;
        startClient(second, home);
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(lockHolder(home), first.processId());

        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(20000));
    }

    // Locks left behind by a run that was killed never hold the next one up: the instance lock
    // (a real one, or an empty one from a kill between its creation and its content) and the
    // settings file's own lock.
    void locksOfAKilledRunAreStaleAtOnce_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("instance lock of a killed run") << "killed";
        QTest::newRow("empty instance lock") << "empty instance lock";
        QTest::newRow("empty settings lock") << "empty settings lock";
    }

    void locksOfAKilledRunAreStaleAtOnce()
    {
        QFETCH(QString, left);
        QTemporaryDir home;
        writeFile(home.filePath("config/kestrova/kestrova.conf"), "serviceBase=" + deadServiceBase() + "\n");
        const QString ini = home.filePath("config/dealkeep.ini");
        if (left == "killed") {
            QProcess killed;
            startClient(killed, home);
            QVERIFY(killed.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(lockHolder(home) == killed.processId() && QFile::exists(ini), 20000);
            killed.kill();
            QVERIFY(killed.waitForFinished(20000));
            QVERIFY(QFile::exists(instanceLock(home)));
            QVERIFY(QFile::remove(ini));
        } else if (left == "empty instance lock") {
            writeFile(instanceLock(home), QByteArray());
        } else {
            writeFile(ini + ".lock", QByteArray());
        }

        QProcess client;
        startClient(client, home);
        QVERIFY(client.waitForStarted());
        // The code is written at once at a first start (Qt would wait 30 s on a lock it
        // cannot tell is stale; the instance claim gives up after 10 s).
        QTRY_VERIFY_WITH_TIMEOUT(readFile(ini).contains("rndcode=") && lockHolder(home) == client.processId(), 8000);
        QCOMPARE(client.state(), QProcess::Running);
        ::kill(pid_t(client.processId()), SIGTERM);
        QVERIFY(client.waitForFinished(20000));
        QCOMPARE(client.exitCode(), 0);
    }
};

KESTROVA_TEST_MAIN(TestClientProcess)
#include "test_client_process.moc"
