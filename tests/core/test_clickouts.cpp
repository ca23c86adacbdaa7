// The click-out record and what is made of it, without any widget: rows kept with their
// fields in a private database, a database that cannot be used never failing the caller, the
// states against the service's purchase list, the claim text and the CSV.

#include "FakeService.h"

#include "core/ClickoutLog.h"
#include "core/ClickoutReport.h"
#include "service/HttpClient.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {
Clickout itemClickout(const QString &name, const QDateTime &when)
{
    Clickout c;
    c.openedAt = when;
    c.kind = QStringLiteral("item");
    c.address = QStringLiteral("http://rebate.example.com/buy?id=7");
    c.itemAddress = QStringLiteral("http://auction1.paipai.com/7");
    c.itemName = name;
    c.price = QStringLiteral("59.99");
    c.rebateRate = QStringLiteral("7");
    c.rebateAmount = QStringLiteral("4.20");
    c.clientCode = QStringLiteral("123456789012");
    return c;
}
} // namespace

class TestClickouts : public QObject
{
    Q_OBJECT

private slots:
    void rowsKeptWithTheirFields()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("sub/kestrova.db");
        const QDateTime older(QDate(2026, 12, 1), QTime(8, 30, 5), Qt::UTC);
        const QDateTime newer(QDate(2026, 12, 2), QTime(9, 0, 0), Qt::UTC);
        {
            ClickoutLog log(path);
            QVERIFY(log.append(itemClickout(QStringLiteral("纯棉T恤"), older)));
            Clickout search;
            search.openedAt = newer;
            search.kind = QStringLiteral("search");
            search.address = QStringLiteral("http://search.paipai.com/r?k=1");
            search.clientCode = QStringLiteral("123456789012");
            QVERIFY(log.append(search));
        }
#ifdef Q_OS_UNIX
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
#endif

        // The file as another program reads it: the schema's version and the stored texts.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("PRAGMA user_version") && q.next());
            QCOMPARE(q.value(0).toInt(), 1);
            QVERIFY(q.exec("SELECT opened_at, kind, address, item_address, item_name, price, rebate_rate,"
                           " rebate_amount, client_code FROM clickouts ORDER BY id"));
            QVERIFY(q.next());
            QStringList row;
            for (int i = 0; i < 9; ++i)
                row << q.value(i).toString();
            QCOMPARE(row, (QStringList{"2026-12-01T08:30:05Z", "item", "http://rebate.example.com/buy?id=7",
                                       "http://auction1.paipai.com/7", "纯棉T恤", "59.99", "7", "4.20", "123456789012"}));
            QVERIFY(q.next());
            QCOMPARE(q.value(1).toString(), QString("search"));
            QCOMPARE(q.value(4).toString(), QString(""));
            db.close();
        }
        QSqlDatabase::removeDatabase("check");

        ClickoutLog again(path);
        const QList<Clickout> all = again.all();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].kind, QString("search"));  // newest first
        QCOMPARE(all[1].openedAt, older);
        QCOMPARE(all[1].itemName, QString("纯棉T恤"));
    }

    // A database that cannot be used fails the write, says so once in the log, and nothing else.
    void unusableDatabase_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("folderInTheWay");
        QTest::newRow("corrupt file") << QByteArray(4096, 'x') << false;
        QTest::newRow("a folder where the file should be") << QByteArray() << true;
    }

    void unusableDatabase()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, folderInTheWay);
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova.db");
        if (folderInTheWay) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        ClickoutLog log(path);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^click-out record .*"));
        QVERIFY(!log.append(itemClickout("a", QDateTime::currentDateTimeUtc())));
        QVERIFY(!log.append(itemClickout("b", QDateTime::currentDateTimeUtc())));  // no second warning
        QVERIFY(log.all().isEmpty());
        if (!folderInTheWay) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content);  // left as it was
        }
    }

    void states_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("ageHours");
        QTest::addColumn<int>("state");
        QTest::newRow("credited") << "item" << "纯棉T恤" << 500 << int(ClickoutReport::State::Credited);
        QTest::newRow("young, not credited") << "item" << "台灯" << 6 * 24 + 23 << int(ClickoutReport::State::Pending);
        QTest::newRow("7 days, not credited") << "item" << "台灯" << 7 * 24 << int(ClickoutReport::State::PossiblyMissed);
        QTest::newRow("empty name never matches") << "item" << "" << 1 << int(ClickoutReport::State::Pending);
        QTest::newRow("search") << "search" << "" << 500 << int(ClickoutReport::State::NotAnItem);
    }

    void states()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(int, ageHours);
        QFETCH(int, state);
        const QDateTime now(QDate(2026, 12, 16), QTime(12, 0, 0), Qt::UTC);
        Clickout c = itemClickout(name, now.addSecs(-3600LL * ageHours));
        c.kind = kind;
        QCOMPARE(int(ClickoutReport::Reconcile(c, {QStringLiteral("纯棉T恤"), QString()}, now)), state);
    }

    // The purchase list read page by page through the one client: three pages, each asked once.
    void purchasedNamesFromEveryPage()
    {
        FakeService service;
        connect(&service, &FakeService::requestReceived, this, [&](const FakeService::Request &r) {
            const int page = r.value("page").toInt();
            service.setReply("getlist", QStringLiteral("宝贝%1a,5%,1.00,1|宝贝%1b,5%,1.00,0|45").arg(page));
        });
        HttpClient http;
        QList<QPair<int, int>> progress;
        const QSet<QString> names = ClickoutReport::PurchasedNames(http, service.base(), "123456789012", 10,
                                                                   [&](int page, int pages) {
                                                                       progress << qMakePair(page, pages);
                                                                       return true;
                                                                   });
        QCOMPARE(names, (QSet<QString>{"宝贝1a", "宝贝1b", "宝贝2a", "宝贝2b", "宝贝3a", "宝贝3b"}));
        QCOMPARE(service.count("getlist"), 3);
        QCOMPARE(progress, (QList<QPair<int, int>>{{1, 1}, {2, 3}, {3, 3}}));

        // At most the pages asked for, and a stop after the first.
        service.clearRequests();
        ClickoutReport::PurchasedNames(http, service.base(), "1", 2, {});
        QCOMPARE(service.count("getlist"), 2);
        service.clearRequests();
        ClickoutReport::PurchasedNames(http, service.base(), "1", 10, [](int page, int) { return page < 2; });
        QCOMPARE(service.count("getlist"), 1);
    }

    void claimText()
    {
        const Clickout c = itemClickout(QStringLiteral("纯棉T恤"), QDateTime(QDate(2026, 12, 1), QTime(8, 30, 5), Qt::UTC));
        const QString text = ClickoutReport::ClaimText(c);
        for (const QString &part : {QStringLiteral("2026-12-01T08:30:05Z"), ClickoutReport::LocalTimeText(c.openedAt),
                                    QStringLiteral("宝贝名称：纯棉T恤"), QStringLiteral("宝贝地址：http://auction1.paipai.com/7"),
                                    QStringLiteral("宝贝价格：59.99元"), QStringLiteral("预计返利：4.20元（7%）"),
                                    QStringLiteral("客户端编号：123456789012")})
            QVERIFY2(text.contains(part), qPrintable(part));
    }

    void csv()
    {
        const QByteArray bytes = ClickoutReport::Csv({"宝贝", "价格"}, {{"纯棉T恤", "12.5"}, {"a,b \"c\"", "=1+1"}, {"两行\n文本", ""}});
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(QString::fromUtf8(bytes.mid(3)),
                 QString("宝贝,价格\r\n纯棉T恤,12.5\r\n\"a,b \"\"c\"\"\",'=1+1\r\n\"两行\n文本\",\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestClickouts)
#include "test_clickouts.moc"
