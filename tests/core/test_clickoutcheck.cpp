// The check of the click-out record against the service's lists, without any widget, against
// a loopback service: each list its code needs read to its end, the progress naming the list
// and the page, a list longer than the budget checked as far as it was read, a failure ending
// the check with the last check's states kept (a page that cannot be read named as such), and
// a cancel starting no further request.

#include "TestHome.h"
#include "FakeService.h"

#include "core/ClickoutCheck.h"
#include "core/ClickoutLog.h"
#include "core/ClickoutRecord.h"
#include "core/ClickoutReport.h"
#include "core/ListReader.h"
#include "service/HttpClient.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

namespace {
const QString kCode = QStringLiteral("123456789012");
const QString kOther = QStringLiteral("022222222222");
}

class TestClickoutCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    FakeService *m_service = nullptr;
    HttpClient *m_http = nullptr;
    ClickoutRecord *m_record = nullptr;
    ClickoutCheck *m_check = nullptr;

    QString path() const { return m_dir->filePath(QStringLiteral("kestrova.db")); }

    // Click-outs, each (kind, name, code, days old); a mall one is the offer "乐购商城 `name`" at 89.00.
    void append(const QList<std::tuple<QString, QString, QString, int>> &clicks)
    {
        ClickoutLog log(path());
        for (const auto &[kind, name, code, days] : clicks) {
            Clickout c;
            c.kind = kind;
            c.clientCode = code;
            c.address = QStringLiteral("http://rebate.example.com/buy?id=1");
            c.itemName = name;
            if (kind == QLatin1String("mall")) {
                c.shop = QStringLiteral("乐购商城");
                c.price = QStringLiteral("89.00");
            }
            c.openedAt = QDateTime::currentDateTimeUtc().addDays(-days);
            QVERIFY(log.append(c));
        }
    }

    struct Ended
    {
        ClickoutCheck::Outcome outcome = ClickoutCheck::Outcome::Error;
        QString text;
        QString error;
    };

    // Runs a check to its end: what it ended with, and the progress it gave on the way.
    Ended run(QStringList *progress = nullptr)
    {
        Ended ended;
        int ends = 0;
        const auto progressed = connect(m_check, &ClickoutCheck::progress, this,
                                        [progress](int done, int total, const QString &text) {
                                            if (progress)
                                                *progress << QStringLiteral("%1/%2 %3").arg(done).arg(total).arg(text);
                                        });
        const auto finished = connect(m_check, &ClickoutCheck::finished, this,
                                      [&](ClickoutCheck::Outcome outcome, const QString &text, const QString &error) {
                                          ++ends;
                                          ended = {outcome, text, error};
                                      });
        m_check->start(m_service->base());
        [&] { QTRY_COMPARE_WITH_TIMEOUT(ends, 1, 20000); }();
        QTest::qWait(50);  // nothing more comes
        [&] { QCOMPARE(ends, 1); }();
        disconnect(progressed);
        disconnect(finished);
        return ended;
    }

    // Every row's state as the last check gave it, newest first ("name:state").
    QStringList states()
    {
        QStringList out;
        ClickoutLog log(path());
        for (const Clickout &c : log.all()) {
            const auto it = m_check->states().constFind(c.id);
            out << c.itemName + QLatin1Char(':')
                    + (it == m_check->states().cend() ? QStringLiteral("-") : ClickoutReport::StateText(*it));
        }
        return out;
    }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_service = new FakeService;
        m_http = new HttpClient;
        m_record = new ClickoutRecord(path());
        m_check = new ClickoutCheck(*m_http, *m_record);
    }

    void cleanup()
    {
        delete m_check;
        delete m_record;
        delete m_http;
        delete m_service;
        delete m_dir;
    }

    // Each code's lists, one after the other: the PaiPai list of 12 pages read once each, its
    // progress page by page, the code named when there are two; the mall list for the mall
    // click. A second start while one runs asks for nothing more.
    void everyListReadToItsEnd()
    {
        append({{QStringLiteral("item"), QStringLiteral("页11宝贝"), kCode, 30},
                {QStringLiteral("item"), QStringLiteral("别的码宝贝"), kOther, 21},
                {QStringLiteral("mall"), QStringLiteral("电水壶"), kCode, 4},
                {QStringLiteral("item"), QStringLiteral("才点的"), kCode, 2}});
        const QString bought = QDateTime::currentDateTimeUtc().addDays(-3).toLocalTime().toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        connect(m_service, &FakeService::requestReceived, this, [this, bought](const FakeService::Request &r) {
            const int page = r.value("page").toInt();
            if (r.action == QLatin1String("getlist") && r.value("code") == kOther.toLatin1())
                m_service->setReply(QStringLiteral("getlist"), QStringLiteral("别的码宝贝,8%,1.0,1|1"));
            else if (r.action == QLatin1String("getlist"))
                m_service->setReply(QStringLiteral("getlist"),
                                    (page == 11 ? QStringLiteral("页11宝贝,5%,2.0,1") : QStringLiteral("别的%1,8%,1.0,1").arg(page))
                                        + QStringLiteral("|235"));
            else if (r.action == QLatin1String("getmalllist"))
                m_service->setReply(QStringLiteral("getmalllist"),
                                    QStringLiteral("202612160001234567890,") + bought + QStringLiteral(",89.00,4.45,待确认|1"));
        });
        QTimer::singleShot(0, m_check, [this] { m_check->start(m_service->base()); });
        QStringList progress;
        const Ended ended = run(&progress);
        QCOMPARE(ended.outcome, ClickoutCheck::Outcome::Checked);
        QCOMPARE(ended.text, QStringLiteral("已与服务端的购买记录核对。"));
        QVERIFY(ended.error.isEmpty());
        QCOMPARE(states(), (QStringList{QStringLiteral("才点的:等待确认收货"), QStringLiteral("电水壶:待返利"),
                                        QStringLiteral("别的码宝贝:已返"), QStringLiteral("页11宝贝:已返")}));
        QCOMPARE(m_service->count(QStringLiteral("getlist")), 13);
        QCOMPARE(m_service->count(QStringLiteral("getmalllist")), 1);
        // Each code's PaiPai list, then its mall list; the codes in the record's order.
        QStringList expected{QStringLiteral("0/1 正在核对拍拍购买记录（客户端编号 123456789012）：第1页，共1页…")};
        for (int page = 2; page <= 12; ++page)
            expected << QStringLiteral("%1/12 正在核对拍拍购买记录（客户端编号 123456789012）：第%2页，共12页…").arg(page - 1).arg(page);
        expected << QStringLiteral("0/1 正在核对商城购买记录（客户端编号 123456789012）：第1页，共1页…")
                 << QStringLiteral("0/1 正在核对拍拍购买记录（客户端编号 022222222222）：第1页，共1页…");
        QCOMPARE(progress, expected);
        QCOMPARE(m_check->lists().keys().size(), 2);
        QCOMPARE(m_check->pagesRead(), 14);
        QCOMPARE(m_check->pagesListed(), 14);
    }

    // One code: the list is not named by its code.
    void oneCodeNotNamed()
    {
        append({{QStringLiteral("item"), QStringLiteral("纯棉T恤"), kCode, 20}});
        m_service->setReply(QStringLiteral("getlist"), QStringLiteral("纯棉T恤,8%,1.0,0|1"));
        QStringList progress;
        QCOMPARE(run(&progress).outcome, ClickoutCheck::Outcome::Checked);
        QCOMPARE(progress, QStringList{QStringLiteral("0/1 正在核对拍拍购买记录：第1页，共1页…")});
        QCOMPARE(states(), QStringList{QStringLiteral("纯棉T恤:待返利")});
    }

    // A list longer than the check reads (here one page past kMaxPages) is checked as far as
    // it was read and said to be cut there: a click found in what was read takes its purchase,
    // one not found stays "未核对", never "可能漏单".
    void checkCutAtThePageBudget()
    {
        append({{QStringLiteral("item"), QStringLiteral("纯棉T恤"), kCode, 20},
                {QStringLiteral("item"), QStringLiteral("台灯"), kCode, 19}});
        const QString total = QString::number(ListReader::kMaxPages * 20 + 1);
        connect(m_service, &FakeService::requestReceived, this, [this, total](const FakeService::Request &r) {
            const int page = r.value("page").toInt();
            m_service->setReply(QStringLiteral("getlist"), (page == 3 ? QStringLiteral("纯棉T恤,8%,1.0,1")
                                                                      : QStringLiteral("别的%1,8%,1.0,1").arg(page))
                                                               + QLatin1Char('|') + total);
        });
        QStringList progress;
        const Ended ended = run(&progress);
        QCOMPARE(ended.outcome, ClickoutCheck::Outcome::Checked);
        QCOMPARE(ended.text, QStringLiteral("购买记录超过500页，只核对了前500页；没有核对到的点击标为“未核对”。"));
        QCOMPARE(states(), (QStringList{QStringLiteral("台灯:未核对"), QStringLiteral("纯棉T恤:已返")}));
        QCOMPARE(m_service->count(QStringLiteral("getlist")), ListReader::kMaxPages);
        // The bar's range is the budget, not the list's pages.
        QCOMPARE(progress.last(), QStringLiteral("499/500 正在核对拍拍购买记录：第500页，共501页…"));
        // How far it got: the pages read of the pages the list has.
        QCOMPARE(m_check->pagesRead(), ListReader::kMaxPages);
        QCOMPARE(m_check->pagesListed(), ListReader::kMaxPages + 1);
    }

    // A failed check says so and keeps what the last check that ended found; the next one
    // from the start reads every list again.
    void failureKeepsTheLastStates()
    {
        append({{QStringLiteral("item"), QStringLiteral("纯棉T恤"), kCode, 20}});
        m_service->setReply(QStringLiteral("getlist"), QStringLiteral("纯棉T恤,8%,1.0,1|1"));
        QVERIFY(m_check->checkedAtText().isEmpty());
        const QDateTime before = QDateTime::currentDateTimeUtc();
        QCOMPARE(run().outcome, ClickoutCheck::Outcome::Checked);
        const QDateTime at = m_check->checkedAt();
        QVERIFY(at >= before && at <= QDateTime::currentDateTimeUtc());
        QCOMPARE(m_check->checkedAtText(), QStringLiteral("上次核对：") + at.toLocalTime().toString("yyyy-MM-dd HH:mm"));
        const QStringList checked = states();
        QCOMPARE(checked, QStringList{QStringLiteral("纯棉T恤:已返")});

        m_service->setStatus(QStringLiteral("getlist"), 500);
        const Ended failed = run();
        QCOMPARE(failed.outcome, ClickoutCheck::Outcome::ListFailed);
        QCOMPARE(failed.text, QStringLiteral("核对失败，状态未更新。"));
        QVERIFY(failed.error.isEmpty());
        QCOMPARE(states(), checked);
        QCOMPARE(m_service->count(QStringLiteral("getlist")), 2);
        // The time is the last complete check's, not the failed one's.
        QCOMPARE(m_check->checkedAt(), at);

        m_service->setStatus(QStringLiteral("getlist"), 200);
        m_service->setReply(QStringLiteral("getlist"), QStringLiteral("纯棉T恤,8%,1.0,0|1"));
        QCOMPARE(run().outcome, ClickoutCheck::Outcome::Checked);
        QCOMPARE(states(), QStringList{QStringLiteral("纯棉T恤:待返利")});
        QCOMPARE(m_service->count(QStringLiteral("getlist")), 3);
    }

    // A page that came back but cannot be read is the service's answer, named with its list and
    // page; a request that failed is the network's. Either way the check ends there.
    void unreadablePage_data()
    {
        QTest::addColumn<bool>("mall");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("reply");  // of that page; empty: the request fails (500)
        QTest::addColumn<ClickoutCheck::Outcome>("outcome");
        QTest::addColumn<QString>("text");
        const QString paipai = QStringLiteral("服务端返回的购买记录第3页无法读取，本次未能核对。");
        QTest::newRow("malformed PaiPai page") << false << 3 << QStringLiteral("<html>服务器繁忙</html>")
                                               << ClickoutCheck::Outcome::ListUnreadable << paipai;
        QTest::newRow("short PaiPai record") << false << 3 << QStringLiteral("纯棉T恤,8%|235")
                                             << ClickoutCheck::Outcome::ListUnreadable << paipai;
        QTest::newRow("malformed mall page") << true << 1 << QStringLiteral("系统维护中")
                                             << ClickoutCheck::Outcome::ListUnreadable
                                             << QStringLiteral("服务端返回的商城购买记录第1页无法读取，本次未能核对。");
        QTest::newRow("failed request") << false << 3 << QString() << ClickoutCheck::Outcome::ListFailed
                                        << QStringLiteral("核对失败，状态未更新。");
    }

    void unreadablePage()
    {
        QFETCH(bool, mall);
        QFETCH(int, page);
        QFETCH(QString, reply);
        QFETCH(ClickoutCheck::Outcome, outcome);
        QFETCH(QString, text);
        append({{mall ? QStringLiteral("mall") : QStringLiteral("item"), QStringLiteral("纯棉T恤"), kCode, 20}});
        const QString list = mall ? QStringLiteral("getmalllist") : QStringLiteral("getlist");
        connect(m_service, &FakeService::requestReceived, this, [=](const FakeService::Request &r) {
            const bool bad = r.value("page").toInt() == page;
            m_service->setStatus(list, bad && reply.isEmpty() ? 500 : 200);
            m_service->setReply(list, bad ? reply : QStringLiteral("别的,8%,1.0,1|235"));
        });
        const Ended ended = run();
        QCOMPARE(ended.outcome, outcome);
        QCOMPARE(ended.text, text);
        QCOMPARE(m_service->count(list), page);
        QVERIFY(m_check->states().isEmpty());
    }

    // With two codes the page that cannot be read is named with its code, as the progress names it.
    void unreadablePageOfOneCode()
    {
        append({{QStringLiteral("item"), QStringLiteral("纯棉T恤"), kCode, 20},
                {QStringLiteral("item"), QStringLiteral("台灯"), kOther, 20}});
        connect(m_service, &FakeService::requestReceived, this, [this](const FakeService::Request &r) {
            m_service->setReply(QStringLiteral("getlist"), r.value("code") == kOther.toLatin1()
                                                               ? QStringLiteral("台灯,8%,1.0|1")
                                                               : QStringLiteral("纯棉T恤,8%,1.0,1|1"));
        });
        const Ended ended = run();
        QCOMPARE(ended.outcome, ClickoutCheck::Outcome::ListUnreadable);
        QCOMPARE(ended.text, QStringLiteral("服务端返回的购买记录（客户端编号 022222222222）第1页无法读取，本次未能核对。"));
    }

    // What the last complete check found stays for the rows it saw, through a failed and a
    // cancelled check; a row made since has none, nor one whose mark changed since.
    void keptStatesAreTheLastCompleteChecks()
    {
        append({{QStringLiteral("item"), QStringLiteral("纯棉T恤"), kCode, 20},
                {QStringLiteral("item"), QStringLiteral("台灯"), kCode, 20}});
        m_service->setReply(QStringLiteral("getlist"), QStringLiteral("纯棉T恤,8%,1.0,1|1"));
        QCOMPARE(run().outcome, ClickoutCheck::Outcome::Checked);
        const QDateTime at = m_check->checkedAt();
        append({{QStringLiteral("item"), QStringLiteral("后来的"), kCode, 1}});
        QList<Clickout> rows = ClickoutLog(path()).all();
        QCOMPARE(rows.size(), 3);
        QVERIFY(ClickoutLog(path()).setNotBought(rows[1].id, true));  // 台灯, 可能漏单 when checked
        rows = ClickoutLog(path()).all();
        const auto kept = [this, &rows] {
            QStringList out;
            for (const Clickout &c : rows) {
                const auto state = m_check->keptState(c);
                out << c.itemName + QLatin1Char(':') + (state ? ClickoutReport::StateText(*state) : QStringLiteral("-"));
            }
            return out;
        };
        const QStringList expected{QStringLiteral("后来的:-"), QStringLiteral("台灯:-"), QStringLiteral("纯棉T恤:已返")};
        QCOMPARE(kept(), expected);

        m_service->setReply(QStringLiteral("getlist"), QStringLiteral("纯棉T恤,8%,1.0,1|"));
        QCOMPARE(run().outcome, ClickoutCheck::Outcome::ListUnreadable);
        QCOMPARE(kept(), expected);
        QCOMPARE(m_check->checkedAt(), at);

        m_service->setDelay(QStringLiteral("getlist"), 100);
        m_check->start(m_service->base());
        QTRY_COMPARE(m_check->phase(), ClickoutCheck::Phase::Reading);
        QVERIFY(m_check->cancel());
        QCOMPARE(kept(), expected);
        QCOMPARE(m_check->checkedAt(), at);
    }

    // The program keeps one check: a dialog's check asked for while the one a closed dialog
    // stopped still waits for the record is started once that step is back, and ends as itself.
    void startWhileStopping()
    {
        append({{QStringLiteral("item"), QStringLiteral("纯棉T恤"), kCode, 20}});
        m_service->setReply(QStringLiteral("getlist"), QStringLiteral("纯棉T恤,8%,1.0,1|1"));
        QSignalSpy finished(m_check, &ClickoutCheck::finished);
        m_check->start(m_service->base());
        QVERIFY(m_check->cancel());
        QCOMPARE(m_check->phase(), ClickoutCheck::Phase::Stopping);
        m_check->start(m_service->base());
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<ClickoutCheck::Outcome>(), ClickoutCheck::Outcome::Checked);
        QCOMPARE(m_service->count(QStringLiteral("getlist")), 1);
        QCOMPARE(states(), QStringList{QStringLiteral("纯棉T恤:已返")});
        // Asked for and stopped again before the step is back: nothing is read.
        m_check->start(m_service->base());
        QVERIFY(m_check->cancel());
        m_check->start(m_service->base());
        QVERIFY(m_check->cancel());
        QVERIFY(!m_check->cancel());
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(finished.at(1).at(0).value<ClickoutCheck::Outcome>(), ClickoutCheck::Outcome::Cancelled);
        QTest::qWait(100);
        QCOMPARE(finished.size(), 2);
        QCOMPARE(m_service->count(QStringLiteral("getlist")), 1);
    }

    // A record that cannot be read ends the check with its error, and nothing is asked.
    void unreadableRecord()
    {
        delete m_check;
        delete m_record;
        QVERIFY(QDir().mkpath(path()));  // a folder in the way
        m_record = new ClickoutRecord(path());
        m_check = new ClickoutCheck(*m_http, *m_record);
        const Ended ended = run();
        QCOMPARE(ended.outcome, ClickoutCheck::Outcome::RecordFailed);
        QCOMPARE(ended.text, QStringLiteral("核对失败，状态未更新。"));
        QVERIFY(!ended.error.isEmpty());
        QVERIFY(m_service->requests().isEmpty());
        QVERIFY(m_check->states().isEmpty());
    }

    // A cancel while a list is read ends the check at once, the page on the wire dropped and
    // no further request; one before the record has said which lists it needs ends it when
    // the record answers, with nothing asked. Nothing read is kept.
    void cancelStartsNoRequest_data()
    {
        QTest::addColumn<bool>("whileReading");
        QTest::newRow("while a list is read") << true;
        QTest::newRow("before the record answers") << false;
    }

    void cancelStartsNoRequest()
    {
        QFETCH(bool, whileReading);
        append({{QStringLiteral("item"), QStringLiteral("纯棉T恤"), kCode, 20}});
        m_service->setReply(QStringLiteral("getlist"), QStringLiteral("纯棉T恤,8%,1.0,0|200"));
        m_service->setDelay(QStringLiteral("getlist"), 150);
        QSignalSpy finished(m_check, &ClickoutCheck::finished);
        QVERIFY(!m_check->cancel());  // nothing to stop
        bool cancelled = false;
        qsizetype endedAtOnce = -1;
        connect(m_service, &FakeService::requestReceived, this, [&](const FakeService::Request &r) {
            if (whileReading && r.value("page") == "2") {
                cancelled = m_check->cancel();
                endedAtOnce = finished.size();
            }
        });
        m_check->start(m_service->base());
        if (whileReading) {
            QTRY_VERIFY(cancelled);
            QCOMPARE(endedAtOnce, 1);
        } else {
            QCOMPARE(m_check->phase(), ClickoutCheck::Phase::Asking);
            QVERIFY(m_check->cancel());
            QCOMPARE(m_check->phase(), ClickoutCheck::Phase::Stopping);
            QCOMPARE(finished.size(), 0);
            QTRY_COMPARE(finished.size(), 1);
        }
        QVERIFY(!m_check->isRunning());
        QCOMPARE(finished.at(0).at(0).value<ClickoutCheck::Outcome>(), ClickoutCheck::Outcome::Cancelled);
        QVERIFY(finished.at(0).at(1).toString().isEmpty());
        QVERIFY(!m_check->cancel());
        QTest::qWait(400);
        QCOMPARE(m_service->count(QStringLiteral("getlist")), whileReading ? 2 : 0);
        QCOMPARE(finished.size(), 1);
        QVERIFY(m_check->states().isEmpty());
        QCOMPARE(ClickoutCheck::cancelledText(), QStringLiteral("已取消核对，状态未更新。"));
    }
};

KESTROVA_TEST_GUILESS_MAIN(TestClickoutCheck)
#include "test_clickoutcheck.moc"
