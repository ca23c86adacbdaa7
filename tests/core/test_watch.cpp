// The watch without any widget: the watchInterval key, what counts as a change between two
// views of the lists (a table of before/after replies and the exact notices), the snapshot kept
// in the click-out record's database, and the scheduler against a loopback service: which pages
// a check reads, the baseline, the notices told once, the gate, no overlap, and the status text
// after repeated failures.

#include "TestHome.h"
#include "ScriptedServer.h"

#include "core/AppConfig.h"
#include "core/ClickoutLog.h"
#include "core/ClickoutRecord.h"
#include "core/Client.h"
#include "core/Watch.h"
#include "core/WatchCheck.h"
#include "core/WatchNotice.h"
#include "service/HttpClient.h"
#include "service/ReplyGrammar.h"
#include "service/TextUtil.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

namespace {

// ListService serves its lists for this code alone. A request with kOtherCode, or with no code,
// gets the bare reply "0", which reads as an empty list with total 0.
const QString kCode = QStringLiteral("123456789012");
const QString kOtherCode = QStringLiteral("999999999999");
const QString kAccount = QStringLiteral("buyer@example.com");

template <class Record>
QList<Record> Records(const QString &reply, QString *last = nullptr)
{
    const ListReply parsed = ParseListReply(reply);
    if (last)
        *last = parsed.last;
    return ParseRecords<Record>(parsed.records);
}

// A snapshot as the three replies give it (each list on one page).
WatchSnapshot Snapshot(const QString &paipai, const QString &mall, const QString &payouts,
                       const QMap<qint64, QString> &missed = {})
{
    WatchSnapshot s;
    QString last;
    s.paipaiPages = {Records<PaipaiRecord>(paipai, &last)};
    s.paipaiTotal = last.toInt();
    s.mallPages = {Records<MallRecord>(mall, &last)};
    s.mallTotal = last.toInt();
    s.payouts = Records<PayoutRecord>(payouts, &s.withdrawable);
    s.missed = missed;
    return s;
}

// Turns each notice into one string, kind first and then text, so that a single comparison checks
// kind, wording, number and order of the notices.
QStringList NoticeTexts(const QList<WatchNotice> &notices)
{
    // Indexed by the numeric value of the notice kind, so the names must stand in the order of the
    // enum. A kind added without a name here would read past the end of the table.
    static const char *const kinds[] = {"NewPurchase", "Rebated", "PayoutProcessed", "ClaimDue"};
    QStringList out;
    for (const WatchNotice &n : notices)
        out << QLatin1String(kinds[int(n.kind)]) + QLatin1Char(' ') + n.text;
    return out;
}

// Stands where a real notifier would and shows nothing. Notices pile up over all checks of one
// watch, so a test clears the list before it asks whether a later check told something new.
class RecordingNotifier : public WatchNotifier
{
public:
    using WatchNotifier::WatchNotifier;
    void notify(const WatchNotice &notice) override { notices.append(notice); }
    QList<WatchNotice> notices;
};

// The rebate service on loopback: the purchase and mall lists in pages of 20, the payout
// list, each request counted. `down` drops every request unanswered.
class ListService
{
public:
    ListService()
    {
        // Both lambdas hold this, so the object must stay where it was built; the tests keep it
        // behind a unique_ptr. The fallback answers every request that has no scripted step from
        // holdNext().
        m_server.setFallback([this](const QByteArray &request) { return answer(request); });
        QObject::connect(&m_server, &ScriptedServer::requestArrived, &m_server, [this](int index) {
            const Target t = targetOf(m_server.requests().at(index));
            // Noted on arrival and not when answered, so dropped and held requests are counted
            // too. An action without a page is noted alone, as "gettxlist" or "buyer".
            asked << (t.page.isEmpty() ? t.action : t.action + QLatin1Char(' ') + t.page);
        });
    }

    QString base() const { return m_server.base(); }

    // Paging counts from the front, so a prepended record moves every later one by a place: with
    // 45 records, number 19 goes from page 1 to page 2.
    QStringList paipai;  // records, newest first
    QStringList mall;
    QString payouts = QStringLiteral("0");  // the whole gettxlist reply
    bool down = false;
    QStringList asked;  // "getlist 1", "getmalllist 1", "gettxlist", in order

    void clearAsked() { asked.clear(); }
    // The next request's reply is held until release().
    void holdNext() { m_server.addStep({ScriptedServer::okReply("0"), ScriptedServer::After::Close, true}); }
    void release() { m_server.release(); }

private:
    struct Target
    {
        QString action;
        QString page;
        QString code;
    };
    // Without a question mark indexOf gives -1, and the whole target is then parsed as the query.
    // A key that is not in the query gives an empty string, which the callers use to tell a call
    // without a page.
    static Target targetOf(const QByteArray &request)
    {
        const QByteArray target = ScriptedServer::targetOf(request);
        const QUrlQuery query(QString::fromLatin1(target.mid(target.indexOf('?') + 1)));
        return {query.queryItemValue(QStringLiteral("action")), query.queryItemValue(QStringLiteral("page")),
                query.queryItemValue(QStringLiteral("code"))};
    }

    QByteArray answer(const QByteArray &request)
    {
        const Target t = targetOf(request);
        // Comes before the look at the code, so that an outage hits every request alike. The empty
        // byte array is what makes the server leave the request unanswered.
        if (down)
            return QByteArray();
        if (t.code != kCode)
            return ScriptedServer::okReply("0");
        if (t.action == QLatin1String("gettxlist"))
            return ScriptedServer::okReply(payouts.toUtf8());
        // Any action that is neither "gettxlist" nor "getlist" is served from the mall list. From
        // here on the page must be 1 or more, since it is turned into an index.
        const QStringList &list = t.action == QLatin1String("getlist") ? paipai : mall;
        const int p = t.page.toInt();
        QString body;
        // Page 3 of 45 records runs from index 40 to 44. A page past the end adds no record, and
        // the reply is then the total alone.
        for (int i = (p - 1) * 20; i < qMin(int(list.size()), p * 20); ++i)
            body += list.at(i) + QLatin1Char('|');
        // The total counts the whole list, not the page, so page 1 of 45 records ends in "|45".
        // From it the watch can tell how many pages there are and whether the list changed.
        return ScriptedServer::okReply((body + QString::number(list.size())).toUtf8());
    }

    ScriptedServer m_server;
};

// Builds unrebated purchases whose names and cash follow from the index: number 1 pays 1.11 and
// number 44 pays 1.54. The remainder by 90 keeps the cents at two digits, from 10 to 99. Tests
// that expect exact amounts rely on this.
QStringList Purchases(int count, const QString &prefix = QStringLiteral("宝贝"))
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("%1%2,5,1.%3,0").arg(prefix).arg(i).arg(10 + i % 90);
    return out;
}

// Sets the age by moving openedAt back from the present moment. The ages used in the tests keep at
// least a day's distance from the 15-day limit, so the time a test takes cannot tip the result.
Clickout OldClickout(const QString &name, const QString &code, double days)
{
    Clickout c;
    c.openedAt = QDateTime::currentDateTimeUtc().addSecs(-qint64(days * 24 * 3600));
    c.kind = QStringLiteral("item");
    c.address = QStringLiteral("http://rebate.example.com/buy?id=7");
    c.itemName = name;
    c.price = QStringLiteral("59.99");
    c.clientCode = code;
    return c;
}

} // namespace

class TestWatch : public QObject
{
    Q_OBJECT

    std::unique_ptr<ListService> m_service;
    // The watch is built on references to the client and the notifier. Declared last, it is also
    // destroyed first, before the objects it refers to.
    std::unique_ptr<Client> m_client;
    std::unique_ptr<RecordingNotifier> m_notifier;
    std::unique_ptr<Watch> m_watch;

    // Can be called again within a test, as noCheck() does. The client, its state and the notifier
    // are then new, while the service keeps its lists and its count of requests.
    void makeWatch(int interval = 60)
    {
        // The old watch has to go before the client and the notifier it refers to are replaced.
        m_watch.reset();
        m_client.reset();
        AppConfig config = AppConfig::defaults();
        config.serviceBase = m_service->base();
        config.watchInterval = interval;
        m_client = std::make_unique<Client>(config);
        // The code and the payout account are written straight into the state, so no sign-in
        // request shows up in the asked list. The account is the one expected in the payout
        // notices.
        m_client->state().rndcode = kCode;
        m_client->state().alipay = kAccount;
        m_notifier = std::make_unique<RecordingNotifier>();
        m_watch = std::make_unique<Watch>(*m_client, *m_notifier);
    }

    // Runs one check to its end and returns how it ended.
    Watch::Outcome check(int waitMs = 20000)
    {
        QSignalSpy finished(m_watch.get(), &Watch::checkFinished);
        if (!m_watch->checkNow()) {
            qWarning("the check did not start");
            return Watch::Outcome::Dropped;
        }
        if (!finished.wait(waitMs) || finished.size() != 1) {
            qWarning("the check did not end");
            return Watch::Outcome::Dropped;
        }
        return finished.at(0).at(0).value<Watch::Outcome>();
    }

    // The append is answered later through the event loop, and the callback writes to the local
    // kept. The helper therefore waits for it. On a timeout the macro returns from this helper
    // only, with the test already marked as failed.
    void appendClickout(const Clickout &c)
    {
        bool kept = false;
        m_client->clickoutRecord().append(c, this, [&](const ClickoutRecord::AppendResult &r) { kept = r.kept; });
        QTRY_VERIFY(kept);
    }

private slots:
    void init()
    {
        // Several tests expect Baseline from their first check with kCode, which needs a record
        // holding no snapshot for that code. The files are removed while no client exists that
        // could have them open.
        QFile::remove(ClickoutLog::defaultPath());
        QFile::remove(ClickoutRecord::pendingPath(ClickoutLog::defaultPath()));
        m_service = std::make_unique<ListService>();
    }

    void cleanup()
    {
        // The same order of dependence as in makeWatch(): the watch goes before the notifier and
        // the client it refers to, and the service goes last, so that it outlives its caller.
        m_watch.reset();
        m_notifier.reset();
        m_client.reset();
        m_service.reset();
    }

    // Zero turns the watch off, 1 to 9 are raised to 10 without an error, and 10 to 10080 are
    // taken as given. Anything else is refused, which leaves the default of 60 and an error text.
    // A missing key gives 60 as well, but no error.
    void intervalKey_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("refused");
        QTest::newRow("absent") << QByteArray() << 60 << false;
        QTest::newRow("off") << QByteArray("watchInterval=0") << 0 << false;
        QTest::newRow("one minute raised") << QByteArray("watchInterval=1") << 10 << false;
        QTest::newRow("nine minutes raised") << QByteArray("watchInterval=9") << 10 << false;
        QTest::newRow("ten") << QByteArray("watchInterval=10") << 10 << false;
        QTest::newRow("blanks around") << QByteArray("watchInterval = 90 ") << 90 << false;
        // A week is 7 * 24 * 60 = 10080 minutes, the largest value taken. The next row is one
        // minute over and falls back to 60 instead of being cut to the limit.
        QTest::newRow("a week") << QByteArray("watchInterval=10080") << 10080 << false;
        QTest::newRow("more than a week") << QByteArray("watchInterval=10081") << 60 << true;
        QTest::newRow("negative") << QByteArray("watchInterval=-5") << 60 << true;
        QTest::newRow("not a number") << QByteArray("watchInterval=hourly") << 60 << true;
        QTest::newRow("fraction") << QByteArray("watchInterval=12.5") << 60 << true;
        QTest::newRow("empty") << QByteArray("watchInterval=") << 60 << true;
    }

    void intervalKey()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, minutes);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova.conf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("codePage=GBK\n" + line + "\n");
        // Closed before loading, so that the buffered text is on disk when loadFrom() opens the
        // path.
        file.close();
        QString error;
        const AppConfig c = AppConfig::loadFrom(path, &error);
        QCOMPARE(c.watchInterval, minutes);
        QCOMPARE(c.codePage, QByteArray("GBK"));  // the other keys stay
        // The error must name the key exactly when the value was refused; the next comparison
        // makes sure that accepted rows leave no error of any kind.
        QCOMPARE(error.contains("watchInterval"), refused);
        QCOMPARE(error.isEmpty(), !refused);
    }

    // Amounts are counted in whole cents. A multiple of 100 is written without decimals,
    // everything else with exactly two, so 1250 becomes 12.50 and not 12.5.
    void amountText_data()
    {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << qint64(300) << "3";
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("tenths keep two places") << qint64(1250) << "12.50";
        QTest::newRow("cents") << qint64(1205) << "12.05";
        QTest::newRow("under a yuan") << qint64(5) << "0.05";
        // More cents than 32 bits can hold, so a narrower type on the way would show here.
        QTest::newRow("large") << qint64(123456789012) << "1234567890.12";
    }

    void amountText()
    {
        QFETCH(qint64, cents);
        QFETCH(QString, text);
        QCOMPARE(WatchCheck::AmountText(cents), text);
    }

    // Before/after replies of the three lists (and the click-outs due for a claim) against
    // the exact notices told.
    void changes_data()
    {
        QTest::addColumn<QStringList>("before");  // getlist, getmalllist, gettxlist replies
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("missedBefore");  // "id name"
        QTest::addColumn<QStringList>("missedAfter");
        QTest::addColumn<QStringList>("notices");

        const QString a = "纯棉T恤,5,1.20,0";
        const QString mallOrder = "DD100,2026-12-01 10:00:00,99.00,4.95,待确认";
        const QStringList base{a + "|1", mallOrder + "|1", "2026-12-01 10:00:00,50.00,0|10"};
        const QStringList none;
        QTest::newRow("nothing changed") << base << base << none << none << none;
        QTest::newRow("a new purchase")
            << base << QStringList{"蓝色背包,7,3.50,0|" + a + "|2", base[1], base[2]} << none << none
            << QStringList{"NewPurchase 新的返利订单：蓝色背包，可返 3.50 元"};
        QTest::newRow("two new purchases: names joined, cash summed")
            << base << QStringList{"蓝色背包,7,3.50,0|水杯,7,1.50,0|" + a + "|3", base[1], base[2]} << none << none
            << QStringList{"NewPurchase 新的返利订单：蓝色背包、水杯，可返 5 元"};
        QTest::newRow("three new purchases: all named")
            << base << QStringList{"蓝色背包,7,3.50,0|水杯,7,1.50,0|雨伞,3,0.30,0|" + a + "|4", base[1], base[2]}
            << none << none << QStringList{"NewPurchase 新的返利订单：蓝色背包、水杯、雨伞，可返 5.30 元"};
        {
            // More than three: counted and summed to the cent, the newest named.
            QString many = "经典文学名著 精装全套,5,14.72,0|";
            for (int i = 0; i < 25; ++i)
                many += QStringLiteral("宝贝%1,5,14.78,0|").arg(i);
            QTest::newRow("twenty-six new purchases: summarised")
                << base << QStringList{many + a + "|27", base[1], base[2]} << none << none
                << QStringList{"NewPurchase 26 笔新返利订单，可返 384.22 元（经典文学名著 精装全套 等）"};
        }
        QTest::newRow("a second purchase like one already listed")
            << base << QStringList{a + "|" + a + "|2", base[1], base[2]} << none << none
            << QStringList{"NewPurchase 新的返利订单：纯棉T恤，可返 1.20 元"};
        QTest::newRow("a new mall purchase and a new purchase in one notice")
            << base
            << QStringList{"蓝色背包,7,3.50,0|" + a + "|2", "DD200,2026-12-02 10:00:00,20.00,1.05,待确认|" + mallOrder + "|2",
                           base[2]}
            << none << none << QStringList{"NewPurchase 新的返利订单：蓝色背包、商城订单DD200，可返 4.55 元"};
        QTest::newRow("a purchase rebated, the withdrawable amount not grown")
            << base << QStringList{"纯棉T恤,5,1.20,1|1", base[1], base[2]} << none << none
            << QStringList{"Rebated 返利已到账：+1.20 元，当前可提款 10 元"};
        QTest::newRow("rebated and grown: the growth is told")
            << base << QStringList{"纯棉T恤,5,1.20,1|1", base[1], "2026-12-01 10:00:00,50.00,0|12.50"} << none << none
            << QStringList{"Rebated 返利已到账：+2.50 元，当前可提款 12.50 元"};
        QTest::newRow("only the withdrawable amount grew")
            << base << QStringList{base[0], base[1], "2026-12-01 10:00:00,50.00,0|10.05"} << none << none
            << QStringList{"Rebated 返利已到账：+0.05 元，当前可提款 10.05 元"};
        QTest::newRow("the withdrawable amount fell (a payout asked for)")
            << base << QStringList{base[0], base[1], "2026-12-01 10:00:00,50.00,0|2026-12-03 10:00:00,10.00,0|0"}
            << none << none << none;
        QTest::newRow("a mall purchase confirmed")
            << base << QStringList{base[0], "DD100,2026-12-01 10:00:00,99.00,4.95,已确认|1", base[2]} << none << none
            << QStringList{"Rebated 返利已到账：+4.95 元，当前可提款 10 元"};
        QTest::newRow("a payout processed")
            << base << QStringList{base[0], base[1], "2026-12-01 10:00:00,50.00,1|10"} << none << none
            << QStringList{"PayoutProcessed 提款已处理：50 元已打入财付通帐号 buyer@example.com"};
        QTest::newRow("two payouts processed, one processed before")
            << QStringList{base[0], base[1], "2026-12-02 10:00:00,7.25,0|2026-12-01 10:00:00,50.00,0|2026-11-01 10:00:00,20.00,1|0"}
            << QStringList{base[0], base[1], "2026-12-02 10:00:00,7.25,1|2026-12-01 10:00:00,50.00,1|2026-11-01 10:00:00,20.00,1|0"}
            << none << none << QStringList{"PayoutProcessed 提款已处理：57.25 元已打入财付通帐号 buyer@example.com"};
        QTest::newRow("a click-out due for a claim")
            << base << base << none << QStringList{"7 蓝色背包"}
            << QStringList{"ClaimDue 蓝色背包 点击已15天仍未出现在购买记录中，可申请补单"};
        QTest::newRow("claims already told are not told again")
            << base << base << QStringList{"7 蓝色背包"} << QStringList{"7 蓝色背包", "9 电水壶（乐购商城）", "12 水杯"}
            << QStringList{"ClaimDue 电水壶（乐购商城）、水杯 点击已15天仍未出现在购买记录中，可申请补单"};
        QTest::newRow("four click-outs due: summarised")
            << base << base << none << QStringList{"3 水杯", "5 雨伞", "7 蓝色背包", "9 电水壶（乐购商城）"}
            << QStringList{"ClaimDue 4 次点击已15天仍未出现在购买记录中（水杯 等），可申请补单"};
        QTest::newRow("every kind at once, in order")
            << base
            << QStringList{"蓝色背包,7,3.50,0|纯棉T恤,5,1.20,1|2", base[1], "2026-12-01 10:00:00,50.00,1|11.20"}
            << none << QStringList{"3 水杯"}
            << QStringList{"NewPurchase 新的返利订单：蓝色背包，可返 3.50 元",
                           "Rebated 返利已到账：+1.20 元，当前可提款 11.20 元",
                           "PayoutProcessed 提款已处理：50 元已打入财付通帐号 buyer@example.com",
                           "ClaimDue 水杯 点击已15天仍未出现在购买记录中，可申请补单"};
    }

    void changes()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QStringList, missedBefore);
        QFETCH(QStringList, missedAfter);
        QFETCH(QStringList, notices);
        // Splits at the first space only: the id stands before it, and the rest is the name even
        // if that has spaces itself.
        const auto missed = [](const QStringList &rows) {
            QMap<qint64, QString> out;
            for (const QString &r : rows)
                out.insert(r.section(' ', 0, 0).toLongLong(), r.section(' ', 1));
            return out;
        };
        const WatchSnapshot was = Snapshot(before[0], before[1], before[2], missed(missedBefore));
        const WatchSnapshot now = Snapshot(after[0], after[1], after[2], missed(missedAfter));
        QCOMPARE(NoticeTexts(WatchCheck::Changes(was, now, kAccount)), notices);
    }

    void snapshotBytes()
    {
        WatchSnapshot s = Snapshot("纯棉T恤,5,1.20,0|A,1,2,1|41", "DD1,t,1,2,已确认|1", "t,5,1|3.50", {{7, "蓝色背包"}});
        s.paipaiPages.append(QList<PaipaiRecord>{{"B", "2", "0.30", "0"}});
        WatchSnapshot back;
        QVERIFY(WatchSnapshot::fromBytes(s.toBytes(), &back));
        QVERIFY(back == s);
        QCOMPARE(back.paipaiTotal, 41);
        QCOMPARE(back.paipaiPages.size(), 2);
        QCOMPARE(back.missed.value(7), QString("蓝色背包"));
        for (const QByteArray &bad : {QByteArray(), QByteArray("not json"), QByteArray("{\"version\":99}"),
                                      QByteArray("{\"version\":1,\"paipai\":[[1]]}"),
                                      QByteArray("{\"version\":1,\"paipai\":[[[\"a\",\"b\",\"c\"]]],\"mall\":[],\"payouts\":[]}")})
            QVERIFY2(!WatchSnapshot::fromBytes(bad, &back), bad.constData());
    }

    // Kept per code in a table of its own; the record's click-outs and its schema version
    // stay as they are, so an older version still writes the record.
    void snapshotInTheRecord()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova.db");
        {
            ClickoutRecord record(path);
            bool done = false;
            ClickoutRecord::SnapshotResult loaded;
            const auto load = [&](const QString &code) {
                done = false;
                record.loadWatchSnapshot(code, this, [&](const ClickoutRecord::SnapshotResult &r) {
                    loaded = r;
                    done = true;
                });
                QTRY_VERIFY(done);
            };
            const auto save = [&](const QString &code, const QByteArray &data) {
                bool ok = false;
                done = false;
                record.saveWatchSnapshot(code, data, this, [&](const ClickoutRecord::WriteResult &r) {
                    ok = r.ok;
                    done = true;
                });
                QTRY_VERIFY(done);
                QVERIFY(ok);
            };
            load(kCode);
            QVERIFY(loaded.error.isEmpty());
            QVERIFY(!loaded.found);
            save(kCode, "first");
            save(kOtherCode, "other");
            save(kCode, "second");
            load(kCode);
            QVERIFY(loaded.found);
            QCOMPARE(loaded.data, QByteArray("second"));
            load(kOtherCode);
            QCOMPARE(loaded.data, QByteArray("other"));
            bool kept = false;
            record.append(OldClickout("水杯", kCode, 1), this, [&](const ClickoutRecord::AppendResult &r) { kept = r.kept; });
            QTRY_VERIFY(kept);
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("PRAGMA user_version") && q.next());
            QCOMPARE(q.value(0).toInt(), 3);
            QVERIFY(q.exec("SELECT count(*) FROM watch_snapshots") && q.next());
            QCOMPARE(q.value(0).toInt(), 2);
            QVERIFY(q.exec("SELECT count(*) FROM clickouts") && q.next());
            QCOMPARE(q.value(0).toInt(), 1);
            db.close();
        }
        QSqlDatabase::removeDatabase("inspect");
    }

    // Only the given code's click-outs, old enough and missing from its lists.
    void possiblyMissed()
    {
        QTemporaryDir dir;
        ClickoutRecord record(dir.filePath("kestrova.db"));
        // A mall click-out is named by its item with the shop in brackets, unlike an item
        // click-out, which has the item name alone.
        Clickout mall = OldClickout("电水壶", kCode, 20);
        mall.kind = "mall";
        mall.shop = "乐购商城";
        // Of the five, one is in the purchase list, one is only 3 days old and one belongs to the
        // other code. That leaves the 20-day-old backpack and the mall click-out.
        for (const Clickout &c : {OldClickout("蓝色背包", kCode, 20), OldClickout("纯棉T恤", kCode, 20),
                                  OldClickout("水杯", kCode, 3), OldClickout("蓝色背包", kOtherCode, 20), mall}) {
            bool kept = false;
            record.append(c, this, [&](const ClickoutRecord::AppendResult &r) { kept = r.kept; });
            QTRY_VERIFY(kept);
        }
        ClickoutReport::CodeLists lists;
        // Marks both lists as read to their end, so that a name not found in them counts as
        // missing.
        lists.paipaiRead = lists.paipaiComplete = lists.mallRead = lists.mallComplete = true;
        lists.paipai = {{"纯棉T恤", false}};
        bool done = false;
        ClickoutRecord::MissedResult result;
        record.possiblyMissed(kCode, lists, QDateTime::currentDateTimeUtc(), this,
                              [&](const ClickoutRecord::MissedResult &r) {
                                  result = r;
                                  done = true;
                              });
        QTRY_VERIFY(done);
        QVERIFY(result.error.isEmpty());
        QStringList names;
        for (const Clickout &c : result.missed)
            names << WatchCheck::ClickoutName(c);
        // Sorted so that the comparison does not depend on the order in which the record returns
        // the click-outs.
        names.sort();
        QCOMPARE(names, (QStringList{"电水壶（乐购商城）", "蓝色背包"}));
    }

    // The first check only takes the baseline; an unchanged total reads page 1 alone and takes
    // the other pages as they were; a changed total reads them all.
    void pagesRead()
    {
        // 45 records at 20 a page make three pages, so the first check has to ask for page 1, 2
        // and 3.
        m_service->paipai = Purchases(45);
        m_service->mall = QStringList{"DD100,2026-12-01 10:00:00,99.00,4.95,待确认"};
        m_service->payouts = "2026-12-01 10:00:00,50.00,0|10";
        makeWatch();
        QCOMPARE(check(), Watch::Outcome::Baseline);
        QCOMPARE(m_service->asked,
                 (QStringList{"getlist 1", "getlist 2", "getlist 3", "getmalllist 1", "gettxlist"}));
        QVERIFY(m_notifier->notices.isEmpty());

        // A purchase on page 3 rebated, the total the same: page 3 is not read, nothing told.
        m_service->paipai[44].replace(",0", ",1");
        // Index 44 is the last record of page 3, which holds 40 to 44. Clearing the list leaves
        // only the requests of the coming check to compare.
        m_service->clearAsked();
        QCOMPARE(check(), Watch::Outcome::Compared);
        QCOMPARE(m_service->asked, (QStringList{"getlist 1", "getmalllist 1", "gettxlist"}));
        QVERIFY(m_notifier->notices.isEmpty());

        // A new purchase: every page is read again.
        m_service->paipai.prepend("新宝贝,7,3.50,0");
        m_service->clearAsked();
        QCOMPARE(check(), Watch::Outcome::Compared);
        QCOMPARE(m_service->asked,
                 (QStringList{"getlist 1", "getlist 2", "getlist 3", "getmalllist 1", "gettxlist"}));
        // The rebate that was passed over before is told now, because the kept snapshot still has
        // the old page 3. Its amount is the 1.54 of purchase 44, as the withdrawable amount is
        // still 10.
        QCOMPARE(NoticeTexts(m_notifier->notices),
                 (QStringList{"NewPurchase 新的返利订单：新宝贝，可返 3.50 元",
                              "Rebated 返利已到账：+1.54 元，当前可提款 10 元"}));
    }

    // What changed is told once: the snapshot kept after a check is the next one's baseline;
    // a snapshot is kept per code.
    void toldOnce()
    {
        m_service->paipai = Purchases(3);
        m_service->payouts = "2026-12-01 10:00:00,50.00,0|10";
        makeWatch();
        QCOMPARE(check(), Watch::Outcome::Baseline);
        m_service->paipai[1] = "宝贝1,5,1.11,1";
        m_service->payouts = "2026-12-01 10:00:00,50.00,1|12";
        QCOMPARE(check(), Watch::Outcome::Compared);
        // No login gave an account: the buyer's own setting is not named.
        QCOMPARE(NoticeTexts(m_notifier->notices),
                 (QStringList{"Rebated 返利已到账：+2 元，当前可提款 12 元",
                              "PayoutProcessed 提款已处理：50 元已打入您的财付通帐号"}));
        // And kept for "最近通知", newest first.
        const QList<NoticeHistory::Entry> &told = m_watch->history().entries();
        QCOMPARE(told.size(), 2);
        QCOMPARE(told.at(0).notice.kind, WatchNotice::Kind::PayoutProcessed);
        QCOMPARE(told.at(1).notice.text, m_notifier->notices.at(0).text);
        QVERIFY(qAbs(told.at(0).at.secsTo(QDateTime::currentDateTime())) < 60);
        m_notifier->notices.clear();
        QCOMPARE(check(), Watch::Outcome::Compared);
        QVERIFY(m_notifier->notices.isEmpty());

        // Another code has no snapshot yet: its first check is a baseline again.
        m_client->state().rndcode = kOtherCode;
        QCOMPARE(check(), Watch::Outcome::Baseline);
        QVERIFY(m_notifier->notices.isEmpty());
    }

    // A check whose code was changed meanwhile (another account signed in) tells nothing and
    // keeps nothing: the change is told once that code is in force again.
    void codeChangedDuringCheck()
    {
        m_service->paipai = Purchases(2);
        makeWatch();
        QCOMPARE(check(), Watch::Outcome::Baseline);
        m_service->paipai.prepend("新宝贝,7,3.50,0");
        // check() waits for the end, but here the code has to change between start and end, so the
        // test starts the check and listens by itself.
        QSignalSpy finished(m_watch.get(), &Watch::checkFinished);
        QVERIFY(m_watch->checkNow());
        // Set before the event loop runs again, so the check cannot have ended yet.
        m_client->state().rndcode = kOtherCode;
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.at(0).at(0).value<Watch::Outcome>(), Watch::Outcome::Dropped);
        QVERIFY(m_notifier->notices.isEmpty());
        m_client->state().rndcode = kCode;
        // Compared and not Baseline: the snapshot from the first check is still in place for this
        // code, and the new purchase is found against it.
        QCOMPARE(check(), Watch::Outcome::Compared);
        QCOMPARE(NoticeTexts(m_notifier->notices), QStringList{"NewPurchase 新的返利订单：新宝贝，可返 3.50 元"});
    }

    // A click-out that has just become "可能漏单" is told once, by name; other codes' are not.
    void claimDue()
    {
        m_service->paipai = QStringList{"纯棉T恤,5,1.20,0"};
        makeWatch();
        appendClickout(OldClickout("纯棉T恤", kCode, 20));
        appendClickout(OldClickout("电水壶", kCode, 30));
        // Already due at the first check: told once with the baseline, never again.
        QCOMPARE(check(), Watch::Outcome::Baseline);
        QCOMPARE(NoticeTexts(m_notifier->notices),
                 QStringList{"ClaimDue 电水壶 点击已15天仍未出现在购买记录中，可申请补单"});
        m_notifier->notices.clear();

        appendClickout(OldClickout("蓝色背包", kCode, 16));
        appendClickout(OldClickout("水杯", kOtherCode, 16));
        appendClickout(OldClickout("雨伞", kCode, 2));
        QCOMPARE(check(), Watch::Outcome::Compared);
        QCOMPARE(NoticeTexts(m_notifier->notices),
                 QStringList{"ClaimDue 蓝色背包 点击已15天仍未出现在购买记录中，可申请补单"});
        m_notifier->notices.clear();
        QCOMPARE(check(), Watch::Outcome::Compared);
        QVERIFY(m_notifier->notices.isEmpty());
    }

    // A new mall order the record can pair with a mall click-out is named by its product and
    // shop; one it cannot pair keeps its order number.
    void mallOrderNamedByItsClickout()
    {
        makeWatch();
        Clickout offer = OldClickout("电水壶", kCode, 2);
        offer.kind = "mall";
        offer.shop = "乐购商城";
        offer.price = "89.00";
        appendClickout(offer);
        QCOMPARE(check(), Watch::Outcome::Baseline);
        // Bought a day after the click, in the service's own time zone.
        const QString bought = QDateTime::currentDateTimeUtc()
                                   .addDays(-1)
                                   .toTimeZone(m_client->config().serviceTimeZone)
                                   .toString("yyyy-MM-dd HH:mm:ss");
        m_service->mall = QStringList{"DD300," + bought + ",89.00,4.45,待确认", "DD301," + bought + ",12.00,0.60,待确认"};
        QCOMPARE(check(), Watch::Outcome::Compared);
        QCOMPARE(NoticeTexts(m_notifier->notices),
                 QStringList{"NewPurchase 新的返利订单：电水壶（乐购商城）、商城订单DD301，可返 5.05 元"});
    }

    // A payout notice names the account the last login gave for this code, not the setting.
    void payoutAccountFromTheLogin()
    {
        m_service->payouts = "2026-12-01 10:00:00,50.00,0|10";
        makeWatch();
        m_client->state().alipay = "123456789";
        m_watch->setLoginAccount(kCode, "10001");
        QCOMPARE(check(), Watch::Outcome::Baseline);
        m_service->payouts = "2026-12-01 10:00:00,50.00,1|10";
        QCOMPARE(check(), Watch::Outcome::Compared);
        QCOMPARE(NoticeTexts(m_notifier->notices),
                 QStringList{"PayoutProcessed 提款已处理：50 元已打入财付通帐号 10001"});

        // Given for another code: not this code's account.
        m_notifier->notices.clear();
        m_watch->setLoginAccount(kOtherCode, "20002");
        m_service->payouts = "2026-12-02 10:00:00,8.00,1|2026-12-01 10:00:00,50.00,1|10";
        QCOMPARE(check(), Watch::Outcome::Compared);
        QCOMPARE(NoticeTexts(m_notifier->notices), QStringList{"PayoutProcessed 提款已处理：8 元已打入您的财付通帐号"});
    }

    // Which lists a check saw change, for the window to read them again; not at the baseline,
    // none when nothing changed.
    void listsChanged()
    {
        m_service->paipai = Purchases(2);
        m_service->payouts = "2026-12-01 10:00:00,50.00,0|10";
        makeWatch();
        QSignalSpy changed(m_watch.get(), &Watch::listsChanged);
        QCOMPARE(check(), Watch::Outcome::Baseline);
        QCOMPARE(check(), Watch::Outcome::Compared);
        QCOMPARE(changed.size(), 0);
        m_service->paipai[1].replace(",0", ",1");  // rebated: the same total, page 1 changed
        m_service->mall = QStringList{"DD100,2026-12-01 10:00:00,99.00,4.95,待确认"};
        QCOMPARE(check(), Watch::Outcome::Compared);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), WatchCheck::PaipaiChanged | WatchCheck::MallChanged);
        m_service->payouts = "2026-12-01 10:00:00,50.00,1|10";
        QCOMPARE(check(), Watch::Outcome::Compared);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(1).at(0).toInt(), int(WatchCheck::PayoutsChanged));
    }

    // "最近通知" keeps the last kKept notices, newest first.
    void noticeHistory()
    {
        NoticeHistory history;
        const QDateTime start(QDate(2027, 1, 3), QTime(9, 0));
        for (int i = 0; i <= NoticeHistory::kKept; ++i)
            history.add({WatchNotice::Kind::NewPurchase, QString::number(i)}, start.addSecs(i));
        QCOMPARE(history.entries().size(), NoticeHistory::kKept);
        QCOMPARE(history.entries().first().notice.text, QString::number(NoticeHistory::kKept));
        QCOMPARE(history.entries().first().at, start.addSecs(NoticeHistory::kKept));
        QCOMPARE(history.entries().last().notice.text, QString("1"));
    }

    // A list longer than the pages read of it (kMaxPages pages of 20) is not known whole: an
    // old click-out that is not among the rows read is not told as due for a claim.
    void pastThePageBudget()
    {
        m_service->paipai = Purchases(ListReader::kMaxPages * 20 + 1);
        makeWatch();
        // Every page is a call of its own: under Wine the 500 take far longer than elsewhere.
        QCOMPARE(check(120000), Watch::Outcome::Baseline);
        QCOMPARE(m_service->asked.size(), ListReader::kMaxPages + 2);  // and getmalllist 1, gettxlist
        QCOMPARE(m_service->asked.at(ListReader::kMaxPages - 1), QString("getlist %1").arg(ListReader::kMaxPages));
        appendClickout(OldClickout("蓝色背包", kCode, 20));
        QCOMPARE(check(), Watch::Outcome::Compared);
        QCOMPARE(NoticeTexts(m_notifier->notices), QStringList());
    }

    // A failed check ends silently and keeps nothing; the third in a row says so once, and the
    // next check that gets through clears it, right after the third as after more.
    void failuresInARow_data()
    {
        QTest::addColumn<int>("failures");
        QTest::newRow("three") << 3;
        QTest::newRow("four") << 4;
    }

    void failuresInARow()
    {
        QFETCH(int, failures);
        m_service->paipai = Purchases(2);
        m_service->down = true;
        makeWatch();
        QSignalSpy status(m_watch.get(), &Watch::statusText);
        for (int i = 1; i <= failures; ++i) {
            QCOMPARE(check(), Watch::Outcome::Failed);
            QCOMPARE(status.size(), i < 3 ? 0 : 1);
        }
        QCOMPARE(status.at(0).at(0).toString(), QString("无法连接返利服务，稍后自动重试"));
        QCOMPARE(m_service->asked, QStringList(failures, QString("getlist 1")));
        m_service->down = false;
        QCOMPARE(check(), Watch::Outcome::Baseline);  // nothing was kept by the failed ones
        QCOMPARE(status.size(), 2);
        QCOMPARE(status.at(1).at(0).toString(), QString());
        QCOMPARE(check(), Watch::Outcome::Compared);
        QCOMPARE(status.size(), 2);
        QVERIFY(m_notifier->notices.isEmpty());
    }

    // A record short of its list's fields fails the check at that list, as a malformed page
    // does: nothing further is asked.
    void shortRecordFailsTheCheck_data()
    {
        QTest::addColumn<QStringList>("paipai");
        QTest::addColumn<QStringList>("mall");
        QTest::addColumn<QString>("payouts");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("paipai") << QStringList{"蓝色背包,7,3.50"} << QStringList() << "0" << QStringList{"getlist 1"};
        QTest::newRow("mall") << QStringList() << QStringList{"DD1,t,1,2"} << "0"
                              << QStringList{"getlist 1", "getmalllist 1"};
        QTest::newRow("payouts") << QStringList() << QStringList() << "t,5|3.50"
                                 << QStringList{"getlist 1", "getmalllist 1", "gettxlist"};
    }

    void shortRecordFailsTheCheck()
    {
        QFETCH(QStringList, paipai);
        QFETCH(QStringList, mall);
        QFETCH(QString, payouts);
        QFETCH(QStringList, asked);
        m_service->paipai = paipai;
        m_service->mall = mall;
        m_service->payouts = payouts;
        makeWatch();
        QCOMPARE(check(), Watch::Outcome::Failed);
        QCOMPARE(m_service->asked, asked);
    }

    // The record-viewing gate, the watch turned off, a check under way: no check starts.
    void noCheck()
    {
        makeWatch();
        m_client->state().loginsee = "1";
        // With loginsee at "1" and nobody logged in the check is refused; setting loggedIn below
        // is enough to let it start.
        QVERIFY(!m_watch->checkNow());
        m_client->state().loggedIn = true;
        QVERIFY(m_watch->checkNow());
        QVERIFY(m_watch->checking());
        QVERIFY(!m_watch->checkNow());
        QTRY_VERIFY(!m_watch->checking());
        // One set of requests proves that neither refused call reached the service. Empty lists
        // still cost a request for page 1 each.
        QCOMPARE(m_service->asked, (QStringList{"getlist 1", "getmalllist 1", "gettxlist"}));

        // The new client no longer has loginsee set by this test, so the refusal below comes from
        // the interval of 0. Even start() must not schedule anything then.
        makeWatch(0);
        QVERIFY(!m_watch->enabled());
        m_watch->start();
        QVERIFY(!m_watch->scheduled());
        QVERIFY(!m_watch->checkNow());
    }

    // The buyer's own call goes before a waiting watch call.
    void buyerFirst()
    {
        makeWatch();
        // Has to come before the first call, because the held reply goes to whichever request
        // arrives next.
        m_service->holdNext();
        bool buyerAnswered = false;
        m_client->http().FetchText(m_service->base() + "/softconn.aspx?action=first", this, [](FetchReply) {});
        // Waits until the held call has reached the service and occupies the client, so that the
        // calls made after it have to queue.
        QTRY_COMPARE(m_service->asked, QStringList{"first"});
        QVERIFY(m_watch->checkNow());
        // The watch's call must be queued before the buyer's is made. Only then does the order at
        // the end show that the later call overtook it.
        QTRY_COMPARE(m_client->http().waitingCalls(), 1);  // the watch's first page
        m_client->http().FetchText(m_service->base() + "/softconn.aspx?action=buyer", this,
                                   [&](FetchReply r) { buyerAnswered = r.ok; });
        QCOMPARE(m_client->http().waitingCalls(), 2);
        m_service->release();
        QTRY_VERIFY(!m_watch->checking());
        QVERIFY(buyerAnswered);
        // The buyer's call was made after the watch's and still went out first. Once it was
        // through, the check ran its usual course.
        QCOMPARE(m_service->asked, (QStringList{"first", "buyer", "getlist 1", "getmalllist 1", "gettxlist"}));
    }

    // start() puts the first check within a few seconds, and the one after it watchInterval
    // minutes later.
    void schedule()
    {
        makeWatch(60);
        QVERIFY(!m_watch->scheduled());
        QSignalSpy finished(m_watch.get(), &Watch::checkFinished);
        m_watch->start();
        QVERIFY(m_watch->scheduled());
        QVERIFY2(m_watch->msToNextCheck() <= 5000, qPrintable(QString::number(m_watch->msToNextCheck())));
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.at(0).at(0).value<Watch::Outcome>(), Watch::Outcome::Baseline);
        QVERIFY(m_watch->scheduled());
        QVERIFY2(m_watch->msToNextCheck() > 59 * 60 * 1000, qPrintable(QString::number(m_watch->msToNextCheck())));
        m_watch->stop();
        QVERIFY(!m_watch->scheduled());
    }
};

KESTROVA_TEST_GUILESS_MAIN(TestWatch)
#include "test_watch.moc"
