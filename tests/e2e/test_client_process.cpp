// The real program as a process: a termination signal closes it the normal way, so the
// settings are written.

#include "TestMain.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTcpServer>

#include <csignal>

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
        // A service address where nothing answers: the notice request fails quietly.
        QTcpServer unused;
        QVERIFY(unused.listen(QHostAddress::LocalHost));
        const quint16 port = unused.serverPort();
        unused.close();
        QDir().mkpath(home.filePath("config/kestrova"));
        QFile conf(home.filePath("config/kestrova/kestrova.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("serviceBase=http://127.0.0.1:" + QByteArray::number(port) + "\n");
        conf.close();

        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        client.setProcessEnvironment(env);
        client.start(KESTROVA_CLIENT_BINARY, {});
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
};

KESTROVA_TEST_MAIN(TestClientProcess)
#include "test_client_process.moc"
