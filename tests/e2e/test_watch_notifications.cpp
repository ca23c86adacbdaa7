// The whole client watching for the buyer: the program, on the demo service, with the
// desktop's notification service played by the test on a private session bus. The client's
// first look finds nothing bought; a purchase is then made and confirmed by the service, and
// the next look tells the buyer with desktop notifications.

#include "TestHome.h"
#include "DemoProcess.h"
#include "NotificationService.h"
#include "SettingsFiles.h"
#include "core/AppConfig.h"
#include "core/ClickoutLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

const QString kCode = QStringLiteral("570000000921");
const QByteArray kThermos = "802f52d613781b04583dc34a3b95e9f1";

struct Answer
{
    int status = 0;
    QString text;
};

Answer request(QNetworkAccessManager &net, const QString &address, const QByteArray &form = QByteArray())
{
    QNetworkRequest r{QUrl(address)};
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply;
    if (form.isNull()) {
        reply = net.get(r);
    } else {
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = net.post(r, form);
    }
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(15000);
    Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), QString::fromUtf8(reply->readAll())};
    reply->deleteLater();
    return a;
}

// Whether the client has kept a snapshot of the code's lists in its record.
bool snapshotKept(const QString &code)
{
    const QString path = ClickoutLog::defaultPath();
    if (!QFileInfo::exists(path))
        return false;
    bool kept = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=100"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM watch_snapshots WHERE code = ?"));
            q.addBindValue(code);
            kept = q.exec() && q.next() && q.value(0).toInt() == 1;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("look"));
    return kept;
}

void startClient(QProcess &client)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QStringLiteral(KESTROVA_CLIENT_BINARY), {});
}

void endClient(QProcess &client)
{
    client.terminate();
    if (!client.waitForFinished(20000))
        client.kill();
    client.waitForFinished();
}

} // namespace

class TestWatchNotifications : public QObject
{
    Q_OBJECT

private slots:
    void confirmedPurchaseIsTold()
    {
        if (qEnvironmentVariableIsEmpty("KESTROVA_PRIVATE_SESSION_BUS"))
            QSKIP("needs a private session bus (run under dbus-run-session, as ctest does)");
        NotificationService desktop;
        QVERIFY2(desktop.start(), qPrintable(desktop.lastError()));

        // The service confirms a purchase 2 s after it is made.
        DemoProcess demo;
        const QString base = demo.start(QStringLiteral(KESTROVA_DEMO_SERVICE), {QStringLiteral("--confirm-after"), QStringLiteral("2")});
        QVERIFY(!base.isEmpty());
        QNetworkAccessManager net;
        const auto list = [&] { return request(net, base + "/softconn.aspx?action=getlist&code=" + kCode + "&page=1").text; };

        SettingsFiles::removeSettings();
        SettingsFiles::writeSettings({{QStringLiteral("rndcode"), kCode}});
        const QString conf = AppConfig::configFilePath();
        QDir().mkpath(QFileInfo(conf).absolutePath());
        QFile file(conf);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("serviceBase=" + base.toUtf8() + "\n");
        file.close();
        QFile::remove(ClickoutLog::defaultPath());

        // The first run only takes the baseline, with nothing bought yet: nothing is told.
        {
            QProcess client;
            startClient(client);
            QVERIFY(client.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(snapshotKept(kCode), 60000);
            endClient(client);
        }
        QVERIFY(desktop.bodies().isEmpty());

        // Bought and, moments later, confirmed by the service.
        QCOMPARE(request(net, base + "/buy.aspx", "item=" + kThermos + "&code=" + kCode.toLatin1()).status, 303);
        QTRY_VERIFY_WITH_TIMEOUT(list().section(QLatin1Char(','), 3, 3).startsWith(QLatin1Char('1')), 30000);
        const QString cash = list().section(QLatin1Char(','), 2, 2);
        const QString withdrawable = request(net, base + "/softconn.aspx?action=gettxlist&code=" + kCode).text;
        QCOMPARE(withdrawable, cash);

        // The next run's first look compares with the baseline and tells both.
        QProcess client;
        startClient(client);
        QVERIFY(client.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(desktop.bodies().size() >= 2, 60000);
        endClient(client);
        QCOMPARE(desktop.bodies(),
                 QStringList({QStringLiteral("新的返利订单：不锈钢保温杯 500毫升，可返 %1 元").arg(cash),
                              QStringLiteral("返利已到账：+%1 元，当前可提款 %2 元").arg(cash, withdrawable)}));
        const NotificationService::Call call = desktop.calls().constFirst();
        QCOMPARE(call.appName, QStringLiteral("Kestrova"));
        QCOMPARE(call.actions, QStringList({QStringLiteral("default"), QStringLiteral("打开 Kestrova")}));
    }
};

KESTROVA_TEST_GUILESS_MAIN(TestWatchNotifications)
#include "test_watch_notifications.moc"
