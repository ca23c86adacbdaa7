// "我的购买记录" on a record of 1,000,000 click-outs: how long from opening the dialog until its
// first rows show, and the longest time the window went without servicing its event loop
// meanwhile (the record is read and checked on its own threads), each against a goal.
// Prints "clickout_dialog_open ratio=R target=1" (goal: 1 s, the record's first opening in
// the run included) and "clickout_dialog_stall ratio=R target=1" (goal: 100 ms). Smoke mode: a
// record of 2,000 click-outs, watched 0.2 s after its first rows instead of 1.5 s.

#include "core/AppConfig.h"
#include "core/ClickoutLog.h"
#include "core/Client.h"
#include "records/ClickoutDialog.h"

#include <QApplication>
#include "Smoke.h"
#include "StallMeter.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>

namespace {

const int kRows = benchSize(1000000, 2000);
const double kOpenGoalMs = 1000;
const double kStallGoalMs = 100;

bool makeRecord(const QString &path)
{
    {
        ClickoutLog log(path);  // the schema, as the program makes it
        if (log.count() != 0)
            return false;
    }
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        ok = db.open() && db.transaction();
        QSqlQuery insert(db);
        ok = ok
            && insert.prepare(QStringLiteral("INSERT INTO clickouts (opened_at, kind, address, item_address, item_name,"
                                             " price, rebate_rate, rebate_amount, client_code) VALUES (?, 'item', ?, ?,"
                                             " ?, '59.90', '7', '4.19', '')"));
        const QDateTime newest = QDateTime::currentDateTimeUtc();
        for (int i = 0; ok && i < kRows; ++i) {
            insert.addBindValue(newest.addSecs(-i * 60).toString(Qt::ISODate));
            insert.addBindValue(QStringLiteral("http://rebate.example.com/buy?id=%1").arg(i));
            insert.addBindValue(QStringLiteral("http://auction1.paipai.com/%1").arg(i));
            insert.addBindValue(QStringLiteral("宝贝%1 蓝色双肩背包 Travel bag").arg(i));
            ok = insert.exec();
        }
        ok = ok && db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // The record's default place, in a folder of the benchmark's own.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    QApplication app(argc, argv);
    if (!makeRecord(ClickoutLog::defaultPath())) {
        std::fprintf(stderr, "clickout_dialog: the record could not be made\n");
        return 1;
    }

    // Rows without a client code need no list from the service: the check is the record's own
    // work (reading it whole and working out every row's state), which is what is watched here.
    AppConfig config = AppConfig::defaults();
    config.serviceBase = QStringLiteral("http://127.0.0.1:9");
    Client client(config);

    StallMeter stalls;
    QElapsedTimer open;
    open.start();
    stalls.start();
    auto *dialog = new ClickoutDialog(&client, nullptr);
    dialog->show();
    qint64 shown = -1;
    QObject::connect(dialog, &ClickoutDialog::recordOpened, [&] {
        shown = open.nsecsElapsed();
        // Watched a moment longer, while the whole record is checked on the reader's thread.
        QTimer::singleShot(benchSize(1500, 200), &app, &QCoreApplication::quit);
    });
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    app.exec();
    stalls.stop();
    const qint64 longestStall = stalls.longestNs();
    const int rows = dialog->list()->model()->rowCount();
    const qint64 counted = dialog->recordRows();
    dialog->reject();
    delete dialog;
    if (shown < 0 || rows <= 0 || counted != kRows) {
        std::fprintf(stderr, "clickout_dialog: the dialog did not show the record (%d rows of %lld)\n", rows,
                     qlonglong(counted));
        return 1;
    }
    std::fprintf(stderr, "clickout_dialog: %d rows; first %d shown after %.1f ms, longest event-loop stall %.1f ms\n",
                 kRows, rows, double(shown) / 1e6, double(longestStall) / 1e6);
    std::printf("clickout_dialog_open ratio=%.2f target=1\n", double(shown) / 1e6 / kOpenGoalMs);
    std::printf("clickout_dialog_stall ratio=%.2f target=1\n", double(longestStall) / 1e6 / kStallGoalMs);
    return 0;
}
