// The click-out record through the real windows: a row for each rebate address the client
// opens (mall offers with what the listing says of them), a damaged record said and never
// shown as empty, the record behind the same login gate as the pages, and "我的购买记录"
// checking each row against its own code's lists read to the end, one purchase for one
// click, cancelled or closed without a further request, a failed or stopped check leaving the
// last complete check's states marked with its time, a list page that cannot be read said as
// such, the bar telling how far the check got; the order added, the claim copied, the record
// exported; and an item address picked up from the clipboard without sending anything.
#include "AppendOnly.h"
#include "FakeService.h"
#include "GuiTestBase.h"
#include "RecordWarnings.h"
#include "SheetFiles.h"
#include "TestMain.h"

#include "core/ClickoutCheck.h"
#include "core/ClickoutLog.h"
#include "core/ClickoutRecord.h"
#include "core/ListReader.h"
#include "platform/FileChooser.h"
#include "platform/LinkLabel.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "lookup/LookupPage.h"
#include "mall/MallPage.h"
#include "platform/ClipboardReader.h"
#include "platform/WebView.h"
#include "records/ClickoutDialog.h"
#include "service/TextUtil.h"

#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QTreeView>

using GuiTest::child;

namespace {
const QString kCode = QStringLiteral("123456789012");
const QString kOffer = QStringLiteral("纯棉T恤,http://rebate.example.com/buy?id=77,12.5,8,1.0");

// A click-out's local time with its offset from UTC, as an export writes it.
QString withZone(const QDateTime &utc)
{
    const QDateTime local = utc.toLocalTime();
    const int minutes = local.offsetFromUtc() / 60;
    return local.toString("yyyy-MM-dd HH:mm:ss ") + (minutes < 0 ? "-" : "+")
        + QTime(0, 0).addSecs(qAbs(minutes) * 60).toString("hh:mm");
}

// The dialog's list as the buyer reads it: its rows, a cell's text, the rows whose item column
// reads `item`, in order, and a row made the current one.
int rowCount(const QTreeView *list)
{
    return list->model()->rowCount();
}

QString cell(const QTreeView *list, int row, int column)
{
    return list->model()->index(row, column).data().toString();
}

QList<int> rowsReading(const QTreeView *list, const QString &item)
{
    QList<int> rows;
    for (int row = 0; row < rowCount(list); ++row) {
        if (cell(list, row, 1) == item)
            rows << row;
    }
    return rows;
}

void select(QTreeView *list, int row)
{
    list->setCurrentIndex(list->model()->index(row, 0));
}

// Every row as "item:state", in the list's order.
QStringList rowStates(const QTreeView *list)
{
    QStringList out;
    for (int row = 0; row < rowCount(list); ++row)
        out << cell(list, row, 1) + ":" + cell(list, row, 5);
    return out;
}

}

class TestPurchaseRecord : public GuiTestBase
{
    Q_OBJECT

    FakeService *m_service = nullptr;

    QList<Clickout> rows() { return ClickoutLog().all(); }

    // Waits until the record has worked through the click-outs asked of it, and the notices
    // they brought have been shown.
    void waitForRecord()
    {
        bool idle = false;
        m_form->client().clickoutRecord().whenIdle(this, [&idle] { idle = true; });
        QTRY_VERIFY(idle);
        QCoreApplication::sendPostedEvents();
    }

    void makeForm()
    {
        GuiTest::writeSettings({{"rndcode", kCode}});
        m_form = GuiTest::makeForm(m_service->base());
        m_form->Timer2()->stop();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    static void removeRecords()
    {
        QDir folder(QFileInfo(ClickoutLog::defaultPath()).absolutePath());
        for (const QString &name : folder.entryList({"kestrova.db*"}, QDir::Files))
            folder.remove(name);
    }

    // Item click-outs under `code`, each (name, days old).
    void appendItems(const QList<QPair<QString, int>> &items, const QString &code = kCode)
    {
        ClickoutLog log;
        for (const auto &[name, days] : items) {
            Clickout c;
            c.kind = "item";
            c.clientCode = code;
            c.address = "http://rebate.example.com/buy?id=1";
            c.itemAddress = "http://auction1.paipai.com/1";
            c.itemName = name;
            c.price = "59.99";
            c.rebateRate = "7";
            c.rebateAmount = "4.20";
            c.openedAt = QDateTime::currentDateTimeUtc().addDays(-days);
            QVERIFY(log.append(c));
        }
    }

    // A search page and a mall offer ("乐购商城 电水壶" at 89.00) under kCode, `days` old.
    void appendSearch(int days)
    {
        Clickout search;
        search.kind = "search";
        search.address = "http://search.example.com/r?k=1";
        search.clientCode = kCode;
        search.openedAt = QDateTime::currentDateTimeUtc().addDays(-days);
        QVERIFY(ClickoutLog().append(search));
    }

    void appendOffer(int days)
    {
        Clickout offer;
        offer.kind = "mall";
        offer.address = "http://shop.example.com/offer/9";
        offer.shop = "乐购商城";
        offer.itemName = "电水壶";
        offer.price = "89.00";
        offer.clientCode = kCode;
        offer.openedAt = QDateTime::currentDateTimeUtc().addDays(-days);
        QVERIFY(ClickoutLog().append(offer));
    }

    // Opens "我的购买记录" from the bottom bar, runs `atEnd` once its check has ended, and
    // closes it.
    void runDialog(const std::function<void(ClickoutDialog *)> &atEnd)
    {
        bool ran = false;
        GuiTest::ModalDriver dialogDriver("ClickoutDialog", [&](QWidget *w) {
            auto *dialog = static_cast<ClickoutDialog *>(w);
            const auto onEnded = [&, dialog] {
                const auto done = qScopeGuard([dialog] { dialog->accept(); });
                ran = true;
                atEnd(dialog);
            };
            // The record is read after the dialog shows; the check starts with its first rows.
            const auto onOpened = [dialog, onEnded] {
                if (dialog->reconcileEnded() || rowCount(dialog->list()) == 0)
                    onEnded();
                else
                    connect(dialog, &ClickoutDialog::reconciled, dialog, onEnded);
            };
            if (dialog->isRecordOpened())
                onOpened();
            else
                connect(dialog, &ClickoutDialog::recordOpened, dialog, onOpened);
        });
        QTest::mouseClick(child<LinkLabel>(m_form.get(), "lblclickouts"), Qt::LeftButton);
        QVERIFY(ran);
    }

    void lookUp(const QString &text)
    {
        child<QLineEdit>(m_form.get(), "bburl")->setText(text);
        auto *button = child<QPushButton>(m_form.get(), "Button1");
        QTest::mouseClick(button, Qt::LeftButton);
        // The lookup continues when its answer comes and gives the button back last.
        QTRY_VERIFY(button->isEnabled());
    }

private slots:
    void init()
    {
        GuiTest::startRecording();
        removeRecords();
        m_service = new FakeService(this);
    }

    void cleanup()
    {
        m_form.reset();
        delete m_service;
        m_service = nullptr;
        removeRecords();
    }

    void rowPerOpenedAddress()
    {
        makeForm();
        m_service->setReply("ppgetshopinfo", kOffer);
        lookUp("http://auction1.paipai.com/ABC");
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QTest::mouseClick(child<QPushButton>(m_form.get(), "Button3"), Qt::LeftButton);
        // A quick second press opens the link again but is the same visit: one row.
        QTest::mouseClick(child<QPushButton>(m_form.get(), "Button3"), Qt::LeftButton);
        QCOMPARE(Shell::takeOpened().size(), 2);
        waitForRecord();
        QCOMPARE(rows().size(), 1);
        m_service->setReply("ppgetsearchurl", "http://search.paipai.com/r?k=1");
        lookUp("耳机");
        QCOMPARE(Shell::takeOpened(), QStringList{"http://search.paipai.com/r?k=1"});

        waitForRecord();
        const QList<Clickout> all = rows();
        QCOMPARE(all.size(), 2);
        const Clickout &item = all[1];
        QCOMPARE(item.kind, QString("item"));
        QCOMPARE(item.address, QString("http://rebate.example.com/buy?id=77"));
        QCOMPARE(item.itemAddress, QString("http://auction1.paipai.com/abc"));  // as the box held it
        QCOMPARE((QStringList{item.itemName, item.price, item.rebateRate, item.rebateAmount}),
                 (QStringList{"纯棉T恤", "12.5", "8", "1.0"}));
        QCOMPARE(item.clientCode, kCode);
        QVERIFY(item.openedAt >= before && item.openedAt <= QDateTime::currentDateTimeUtc());
        QCOMPARE(all[0].kind, QString("search"));
        QCOMPARE(all[0].address, QString("http://search.paipai.com/r?k=1"));
        QVERIFY(all[0].itemName.isEmpty());

        // Nothing opened, nothing recorded.
        m_service->setReply("ppgetsearchurl", "没有找到");
        lookUp("耳机");
        waitForRecord();
        QCOMPARE(rows().size(), 2);
    }

    // Links followed in the mall page's browser: an offer followed from the listing is kept
    // with what the listing says of it; the service's own pages, other listings, the browser's
    // error page and links from anywhere but the listing are not.
    void mallClickouts()
    {
        makeForm();
        child<QTabWidget>(m_form.get(), "PageControl1")->setCurrentIndex(3);
        WebView *browser = m_form->mallPage()->WebBrowser1();
        QVERIFY(browser);
        const QString base = m_service->base();
        const QString listing = base + "/malllistsoft.aspx?kind=&code=" + kCode;
        const QStringList offer{"乐购商城", "电水壶", "89.00", "5", "4.45"};
        const struct
        {
            QString address, from;
            QStringList offer;
        } follows[] = {
            {base + "/ly.aspx", listing, {}},
            {base + "/malllistsoft.aspx?kind=25&code=1", listing, {}},
            {base + "/mallbuy.aspx?offer=3&code=1", listing, offer},
            {"http://shop.example.com/x", base + "/ly.aspx", {}},
            {listing, "data:text/html;charset=UTF-8,%3C!DOCTYPE%20html%3E", {}},
            {"http://shop.example.com/retry", "data:text/html;charset=UTF-8,x", {}},
            {"javascript:void(0)", listing, {}},
            {"http://shop.example.com/item?id=1", listing, {}},
        };
        for (const auto &f : follows)
            emit browser->linkFollowed(f.address, f.from, f.offer);
        waitForRecord();
        const QList<Clickout> all = rows();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].kind, QString("mall"));
        QCOMPARE(all[0].address, QString("http://shop.example.com/item?id=1"));
        QVERIFY(all[0].shop.isEmpty() && all[0].price.isEmpty());
        const Clickout &kept = all[1];
        QCOMPARE(kept.address, base + "/mallbuy.aspx?offer=3&code=1");
        QCOMPARE((QStringList{kept.shop, kept.itemName, kept.price, kept.rebateRate, kept.rebateAmount}), offer);
        QCOMPARE(kept.clientCode, kCode);
    }

    // A damaged record never blocks the purchase and is never shown as empty: it is moved
    // aside, the buyer is told at the click-out and in the dialog, and the click is kept in
    // the new record.
    void damagedRecordIsSaid()
    {
        QDir().mkpath(QFileInfo(ClickoutLog::defaultPath()).absolutePath());
        QFile f(ClickoutLog::defaultPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        makeForm();
        m_service->setReply("ppgetshopinfo", kOffer);
        m_service->setReply("getlist", "0");
        lookUp("http://auction1.paipai.com/1");
        RecordWarnings warnings;
        QTest::mouseClick(child<QPushButton>(m_form.get(), "Button3"), Qt::LeftButton);
        QCOMPARE(Shell::takeOpened(), QStringList{"http://rebate.example.com/buy?id=77"});
        QTRY_COMPARE(MessageBox::shown().size(), 1);
        QVERIFY(MessageBox::shown().first().text.contains("已损坏"));
        QTRY_VERIFY(warnings.seen() > 0);
        QCOMPARE(rows().size(), 1);
        QCOMPARE(QDir(QFileInfo(ClickoutLog::defaultPath()).absolutePath()).entryList({"kestrova.db.damaged-*"}).size(), 1);

        QString notice;
        runDialog([&](ClickoutDialog *dialog) { notice = child<QLabel>(dialog, "ClickoutNotice")->text(); });
        QVERIFY(notice.contains("已损坏"));
        // Said once in each place.
        runDialog([&](ClickoutDialog *dialog) { notice = child<QLabel>(dialog, "ClickoutNotice")->text(); });
        QVERIFY(notice.isEmpty());
        m_service->setReply("ppgetshopinfo", "台灯,http://rebate.example.com/buy?id=78,30,5,1.5");
        lookUp("http://auction1.paipai.com/2");
        QTest::mouseClick(child<QPushButton>(m_form.get(), "Button3"), Qt::LeftButton);
        waitForRecord();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(rows().size(), 2);
    }

    // A record that cannot be written says so at each click-out; the purchase still opens.
    void unwritableRecordIsSaid()
    {
        QVERIFY(QDir().mkpath(ClickoutLog::defaultPath()));  // a folder in the way
        makeForm();
        m_service->setReply("ppgetshopinfo", kOffer);
        lookUp("http://auction1.paipai.com/1");
        RecordWarnings warnings;
        QTest::mouseClick(child<QPushButton>(m_form.get(), "Button3"), Qt::LeftButton);
        QCOMPARE(Shell::takeOpened(), QStringList{"http://rebate.example.com/buy?id=77"});
        QTRY_COMPARE(MessageBox::shown().size(), 1);
        QVERIFY(MessageBox::shown().first().text.contains("没有记入"));
        QTRY_VERIFY(warnings.seen() > 0);
        QDir(ClickoutLog::defaultPath()).removeRecursively();
    }

    // Another program holding the record (a write lock, or an exclusive one that keeps
    // readers out too) holds up no purchase: the link opens, nothing is said, the click waits
    // beside the record and is written once the lock is gone; the dialog opened meanwhile says
    // the record cannot be read and shows it once it can.
    void lockedRecordLosesNothing_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("write lock") << "BEGIN IMMEDIATE";
        QTest::newRow("exclusive lock") << "BEGIN EXCLUSIVE";
    }

    void lockedRecordLosesNothing()
    {
        QFETCH(QString, lock);
        appendItems({{"台灯", 20}});
        makeForm();
        m_service->setReply("ppgetshopinfo", kOffer);
        m_service->setReply("getlist", "0");
        lookUp("http://auction1.paipai.com/1");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other program");
            other.setDatabaseName(ClickoutLog::defaultPath());
            QVERIFY(other.open());
            QSqlQuery hold(other);
            QVERIFY2(hold.exec(lock), qPrintable(hold.lastError().text()));
            QTest::mouseClick(child<QPushButton>(m_form.get(), "Button3"), Qt::LeftButton);
            QCOMPARE(Shell::takeOpened(), QStringList{"http://rebate.example.com/buy?id=77"});
            ClickoutRecord &record = m_form->client().clickoutRecord();
            QTRY_COMPARE(record.pendingCount(), 1);
            QVERIFY(QFile::exists(ClickoutRecord::pendingPath(ClickoutLog::defaultPath())));

            if (lock.contains("EXCLUSIVE")) {
                // Readers are kept out too: the dialog says so, tries again, and shows the
                // record, the waiting click in it, once the lock is gone.
                QString notice;
                int shownRows = -1;
                bool opened = true;
                GuiTest::ModalDriver dialogDriver("ClickoutDialog", [&](QWidget *w) {
                    auto *dialog = static_cast<ClickoutDialog *>(w);
                    QTRY_VERIFY(child<QLabel>(dialog, "ClickoutNotice")->isVisible());
                    notice = child<QLabel>(dialog, "ClickoutNotice")->text();
                    QTest::qWait(2 * ClickoutRecord::kRetryMs);
                    opened = dialog->isRecordOpened();  // tried again, not given up as empty
                    hold.exec("ROLLBACK");
                    QTRY_VERIFY(dialog->isRecordOpened());
                    QTRY_COMPARE(rowCount(dialog->list()), 2);
                    shownRows = rowCount(dialog->list());
                    QVERIFY(!child<QLabel>(dialog, "ClickoutNotice")->isVisible());
                    dialog->reject();
                });
                QTest::mouseClick(child<LinkLabel>(m_form.get(), "lblclickouts"), Qt::LeftButton);
                QVERIFY2(notice.startsWith("无法读取购买记录"), qPrintable(notice));
                QVERIFY(!opened);
                QCOMPARE(shownRows, 2);
            } else {
                // Readers are let in; the click is written once the lock is released.
                QVERIFY(hold.exec("ROLLBACK"));
            }
            other.close();
        }
        QSqlDatabase::removeDatabase("other program");
        QTRY_COMPARE(m_form->client().clickoutRecord().pendingCount(), 0);
        const QList<Clickout> all = rows();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].itemName, QString("纯棉T恤"));
        QCOMPARE(all[0].clientCode, kCode);
        QVERIFY(!QFile::exists(ClickoutRecord::pendingPath(ClickoutLog::defaultPath())));
        QVERIFY(MessageBox::shown().isEmpty());
    }

    // A click-out still held back by another program's lock when the program ended is written
    // at the next start, before any click or dialog asks for the record.
    void pendingClickoutWrittenAtStart()
    {
        appendItems({{"台灯", 20}});
        const QString pending = ClickoutRecord::pendingPath(ClickoutLog::defaultPath());
        {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other program");
            other.setDatabaseName(ClickoutLog::defaultPath());
            QVERIFY(other.open());
            QSqlQuery hold(other);
            QVERIFY(hold.exec("BEGIN EXCLUSIVE"));
            {
                ClickoutRecord record;
                Clickout c;
                c.kind = "item";
                c.address = "http://rebate.example.com/buy?id=77";
                c.itemName = "纯棉T恤";
                c.clientCode = kCode;
                c.openedAt = QDateTime::currentDateTimeUtc();
                record.append(c, this, {});
                QTRY_COMPARE(record.pendingCount(), 1);
            }
            QVERIFY(hold.exec("ROLLBACK"));
            hold.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase("other program");
        QVERIFY(QFile::exists(pending));
        QCOMPARE(rows().size(), 1);
        makeForm();
        QTRY_VERIFY(!QFile::exists(pending));
        const QList<Clickout> all = rows();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].itemName, QString("纯棉T恤"));
        QVERIFY(MessageBox::shown().isEmpty());
    }

    // A long record opens with its first rows at once, not after reading them all; the rest
    // come a page at a time as the list is scrolled to its end, in the record's order.
    void longRecordReadAsScrolled()
    {
        const int total = 200000;
        {
            // Made in one transaction, oldest last: the rows' names count from the newest, and
            // two rows share each second (the later written comes first).
            ClickoutLog log;
            Clickout first;
            first.kind = "item";
            first.address = "http://rebate.example.com/buy?id=1";
            first.itemName = QString::number(total);
            first.openedAt = QDateTime::currentDateTimeUtc().addDays(-400);
            QVERIFY(log.append(first));
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
            db.setDatabaseName(ClickoutLog::defaultPath());
            QVERIFY(db.open());
            QVERIFY(db.transaction());
            QSqlQuery insert(db);
            QVERIFY(insert.prepare("INSERT INTO clickouts (opened_at, kind, address, item_name) VALUES (?, 'item', ?, ?)"));
            const QDateTime newest = QDateTime::currentDateTimeUtc().addDays(-1);
            for (int i = total - 1; i >= 0; --i) {
                insert.addBindValue(newest.addSecs(-(i / 2)).toString(Qt::ISODate));
                insert.addBindValue(QStringLiteral("http://rebate.example.com/buy?id=%1").arg(i));
                insert.addBindValue(QString::number(i));
                QVERIFY(insert.exec());
            }
            QVERIFY(db.commit());
            db.close();
        }
        QSqlDatabase::removeDatabase("fill");
        makeForm();
        int atOpen = -1, scrolled = -1;
        qint64 counted = -1;
        QStringList names;
        GuiTest::ModalDriver dialogDriver("ClickoutDialog", [&](QWidget *w) {
            auto *dialog = static_cast<ClickoutDialog *>(w);
            QTRY_VERIFY(dialog->isRecordOpened());
            QTreeView *list = dialog->list();
            atOpen = rowCount(list);
            counted = dialog->recordRows();
            list->scrollToBottom();
            QTRY_VERIFY(rowCount(list) > atOpen);
            list->scrollToBottom();
            QTRY_VERIFY(rowCount(list) > 2 * atOpen);
            scrolled = rowCount(list);
            for (int i = 0; i < scrolled; ++i)
                names << cell(list, i, 1);
            dialog->reject();
        });
        QTest::mouseClick(child<LinkLabel>(m_form.get(), "lblclickouts"), Qt::LeftButton);
        QCOMPARE(counted, qint64(total + 1));
        QVERIFY2(atOpen > 0 && atOpen <= ClickoutDialog::kPageRows, qPrintable(QString::number(atOpen)));
        QVERIFY(scrolled < total / 100);
        // Every row once, none left out at the seams between pages.
        QStringList expected;
        for (int i = 0; i < scrolled; ++i)
            expected << QString::number(i);
        QCOMPARE(names, expected);
    }

    // With "登录后才能查看购买记录" on and nobody signed in, the record is closed like the pages.
    void recordBehindTheLoginGate()
    {
        appendItems({{"台灯", 20}});
        makeForm();
        m_form->state().loginsee = QStringLiteral("1");  // set after start, so no login dialog comes first
        // A dialog that opened all the same is seen and closed here, so the test goes on.
        GuiTest::ModalDriver unexpected("ClickoutDialog", {}, GuiTest::ModalDriver::After::CloseAfter, 0);
        QTest::mouseClick(child<LinkLabel>(m_form.get(), "lblclickouts"), Qt::LeftButton);
        QTest::qWait(200);
        QCOMPARE(unexpected.shown, 0);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().text, QString("登录后才可以查看！"));
        QCOMPARE(m_service->count("getlist"), 0);
    }

    // "退出登录" while the dialog is open with the gate on: its rows go, and nothing of the
    // record comes back into it; opened again, it is behind the gate.
    void logoutEmptiesTheOpenDialog()
    {
        appendItems({{"台灯", 20}, {"纯棉T恤", 2}});
        makeForm();
        m_form->state().loginsee = QStringLiteral("1");
        m_form->state().loggedIn = true;
        int rowsBefore = -1;
        int rowsAfter = -1;
        QString textAfter;
        runDialog([&](ClickoutDialog *dialog) {
            rowsBefore = rowCount(dialog->list());
            m_form->lblexitClick();
            QTest::qWait(100);
            rowsAfter = rowCount(dialog->list());
            textAfter = child<QLabel>(dialog, "ClickoutProgressText")->text();
            QVERIFY(!child<QPushButton>(dialog, "ClickoutExport")->isEnabled());
            QVERIFY(!child<QPushButton>(dialog, "ClickoutRecheck")->isEnabled());
        });
        QCOMPARE(rowsBefore, 2);
        QCOMPARE(rowsAfter, 0);
        QCOMPARE(textAfter, QString("已退出登录，登录后才可以查看。"));
        QCOMPARE(child<QTabWidget>(m_form.get(), "PageControl1")->currentIndex(), 0);
        MessageBox::takeShown();
        GuiTest::ModalDriver unexpected("ClickoutDialog", {}, GuiTest::ModalDriver::After::CloseAfter, 0);
        QTest::mouseClick(child<LinkLabel>(m_form.get(), "lblclickouts"), Qt::LeftButton);
        QCOMPARE(unexpected.shown, 0);
        QCOMPARE(MessageBox::takeShown().value(0).text, QString("登录后才可以查看！"));
    }

    // Rows under two codes, one purchase for two clicks of the same item, a purchase on page
    // 11 of 12, a mall purchase after its click, a search page: each row its true state, every
    // page read once; then an order added, the claim copied, the record exported.
    void purchaseRecordDialog()
    {
        const QString other = "022222222222";  // a code with a leading zero
        const QDateTime now = QDateTime::currentDateTimeUtc();
        appendItems({{"纯棉T恤", 20}, {"纯棉T恤", 2}, {"旧台灯", 16}, {"页11宝贝", 30}});
        appendItems({{"别的码宝贝", 21}}, other);
        appendSearch(3);
        appendOffer(4);
        const QString bought = now.addDays(-3).toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
        connect(m_service, &FakeService::requestReceived, this, [this, other, bought](const FakeService::Request &r) {
            const int page = r.value("page").toInt();
            if (r.action == "getlist" && r.value("code") == other.toLatin1())
                m_service->setReply("getlist", "别的码宝贝,8%,1.0,1|1");
            else if (r.action == "getlist")
                m_service->setReply("getlist", page == 11 ? QStringLiteral("纯棉T恤,8%,1.0,0|页11宝贝,5%,2.0,1|235")
                                                          : QStringLiteral("别的%1,8%,1.0,1|235").arg(page));
            else if (r.action == "getmalllist")
                m_service->setReply("getmalllist", "202612160001234567890," + bought + ",89.00,4.45,待确认|1");
        });
        makeForm();
        QTemporaryDir dir;
        QStringList states;
        QHash<QString, QSet<QRgb>> colours;  // of each state's text in the states column
        QString claim, progress;
        bool copyOnCredited = true, copyOnSearch = true, orderOnSearch = true;
        runDialog([&](ClickoutDialog *dialog) {
            QTreeView *list = dialog->list();
            for (int i = 0; i < rowCount(list); ++i) {
                states << cell(list, i, 1) + ":" + cell(list, i, 5);
                const QVariant brush = list->model()->index(i, 5).data(Qt::ForegroundRole);
                colours[cell(list, i, 5)].insert(brush.isValid() ? brush.value<QBrush>().color().rgb() : 0);
            }
            progress = child<QLabel>(dialog, "ClickoutProgressText")->text();
            saveShotOf(dialog);
            auto *copy = child<QPushButton>(dialog, "ClickoutCopy");
            select(list, rowsReading(list, "（搜索结果）").first());
            copyOnSearch = copy->isEnabled();
            // A search page has no order to match: nothing to fill in.
            orderOnSearch = child<QPushButton>(dialog, "ClickoutOrder")->isEnabled();
            select(list, rowsReading(list, "纯棉T恤").last());  // the older: credited
            copyOnCredited = copy->isEnabled();
            select(list, rowsReading(list, "（商城）乐购商城 电水壶").first());  // credited
            copyOnCredited = copyOnCredited || copy->isEnabled();

            // The order added to the missed one goes into the record and the claim.
            select(list, rowsReading(list, "旧台灯").first());
            GuiTest::ModalDriver orderDialog("QDialog", [](QWidget *form) {
                child<QLineEdit>(form, "OrderNumber")->setText("202612160001234567890");
                child<QLineEdit>(form, "AmountPaid")->setText("57.8");
                static_cast<QDialog *>(form)->accept();
            });
            QTest::mouseClick(child<QPushButton>(dialog, "ClickoutOrder"), Qt::LeftButton);
            // Shown once the record has taken it.
            QTRY_COMPARE(cell(list, list->currentIndex().row(), 4), QString("202612160001234567890"));
            QTest::mouseClick(copy, Qt::LeftButton);
            claim = QApplication::clipboard()->text();
            // Each export once the whole record has been read and the file written.
            FileChooser::setNextAnswer(dir.filePath("record.csv"));
            QTest::mouseClick(child<QPushButton>(dialog, "ClickoutExport"), Qt::LeftButton);
            QTRY_VERIFY(QFile::exists(dir.filePath("record.csv")));
            FileChooser::setNextAnswer(dir.filePath("record.xlsx"));
            QTest::mouseClick(child<QPushButton>(dialog, "ClickoutExport"), Qt::LeftButton);
            QTRY_VERIFY(QFile::exists(dir.filePath("record.xlsx")));
        });

        QCOMPARE(states, (QStringList{"纯棉T恤:等待确认收货", "（搜索结果）:无法核对", "（商城）乐购商城 电水壶:待返利",
                                      "旧台灯:可能漏单", "纯棉T恤:待返利", "别的码宝贝:已返", "页11宝贝:已返"}));
        QCOMPARE(progress, QString("已与服务端的购买记录核对。"));
        // A rebate paid, one still to come and a purchase possibly missed each have their own
        // colour, and every row of a state the same.
        for (const char *state : {"已返", "待返利", "可能漏单"}) {
            QCOMPARE(colours.value(state).size(), 1);
            QVERIFY2(!colours.value(state).contains(0), state);
        }
        QCOMPARE((QSet<QRgb>{*colours.value("已返").begin(), *colours.value("待返利").begin(),
                             *colours.value("可能漏单").begin()}).size(), 3);
        QCOMPARE(m_service->count("getlist"), 13);  // 12 pages of one code, 1 of the other
        QCOMPARE(m_service->count("getmalllist"), 1);
        for (const auto &r : m_service->requestsFor("getlist"))
            QVERIFY(r.value("code") == kCode.toLatin1() || r.value("code") == other.toLatin1());
        QVERIFY(!copyOnCredited);
        QVERIFY(!copyOnSearch);
        QVERIFY(!orderOnSearch);
        for (const char *line : {"宝贝名称：旧台灯", "订单编号：202612160001234567890", "实付金额：57.8元",
                                    "返利链接：http://rebate.example.com/buy?id=1", "客户端编号：123456789012"})
            QVERIFY2(claim.contains(line), qPrintable(line));
        QVERIFY(!claim.contains("帐号"));  // nobody signed in
        const QList<Clickout> kept = rows();
        QCOMPARE(kept[3].orderNumber, QString("202612160001234567890"));
        QCOMPARE(kept[3].amountPaid, QString("57.8"));

        // The export: every row, times with their zone, the state; in the workbook the order
        // number and a code with a leading zero read back exactly, amounts as numbers.
        QFile csv(dir.filePath("record.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QStringList> table = SheetFiles::parseCsv(QString::fromUtf8(csv.readAll().mid(3)));
        QCOMPARE(table.size(), 8);
        QCOMPARE(table[0].mid(0, 3), (QStringList{"时间", "类型", "宝贝/商品"}));
        const QStringList missed = table[4];
        QCOMPARE((QStringList{missed[2], missed[10], missed[11], missed[13]}),
                 (QStringList{"旧台灯", "202612160001234567890", "57.8", "可能漏单"}));
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d\\d:\\d\\d$").match(missed[0]).hasMatch());
        // Every column of every row as the record holds it, the state as the list showed it.
        const QStringList titles{"时间",     "类型",       "宝贝/商品", "商城",     "宝贝地址", "价格",     "返利比例",
                                 "预计返利", "打开的地址", "客户端编号", "订单编号", "实付金额", "购买时间", "状态"};
        const QHash<QString, QString> kinds{{"item", "宝贝"}, {"search", "搜索"}, {"mall", "商城"}};
        QList<QStringList> exported{titles};
        for (qsizetype i = 0; i < kept.size(); ++i) {
            const Clickout &c = kept[i];
            exported << QStringList{withZone(c.openedAt), kinds.value(c.kind), c.itemName,     c.shop,
                                    c.itemAddress,        c.price,             c.rebateRate,   c.rebateAmount,
                                    c.address,            c.clientCode,        c.orderNumber,  c.amountPaid,
                                    c.purchasedAt,        states.value(i).section(':', -1)};
        }
        QCOMPARE(table, exported);
        QFile xlsx(dir.filePath("record.xlsx"));
        QVERIFY(xlsx.open(QIODevice::ReadOnly));
        const QByteArray workbook = xlsx.readAll();
        QVERIFY(workbook.startsWith("PK"));
        if (!SheetFiles::ssconvertPath().isEmpty()) {
            QString error;
            const QList<QStringList> read = SheetFiles::readBackWithSsconvert(workbook, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(read.size(), 8);
            QCOMPARE(read[4][10], QString("202612160001234567890"));
            QCOMPARE(read[4][11], QString("57.8"));
            QCOMPARE(read[6][9], other);
            QCOMPARE(read[6][2], QString("别的码宝贝"));
            // Amounts are read back as numbers, printed as the spreadsheet program prints them.
            const auto asNumbers = [](QList<QStringList> rows) {
                for (qsizetype r = 1; r < rows.size(); ++r) {
                    for (const int column : {5, 6, 7, 11}) {
                        QString &cell = rows[r][column];
                        if (!cell.isEmpty())
                            cell = QString::number(cell.toDouble(), 'g', 15);
                    }
                }
                return rows;
            };
            QCOMPARE(asNumbers(read), asNumbers(exported));
        }
    }

    // 取消, and closing the dialog, say so at once and start no further request; nothing
    // read so far is shown as a state.
    void stoppingTheCheck_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("取消") << false;
        QTest::newRow("closing the dialog") << true;
    }

    void stoppingTheCheck()
    {
        QFETCH(bool, close);
        appendItems({{"纯棉T恤", 20}, {"台灯", 20}});
        m_service->setReply("getlist", "纯棉T恤,8%,1.0,0|200");
        m_service->setDelay("getlist", 150);
        makeForm();
        QStringList states;
        QString text;
        GuiTest::ModalDriver dialogDriver("ClickoutDialog", [&](QWidget *w) {
            auto *dialog = static_cast<ClickoutDialog *>(w);
            connect(m_service, &FakeService::requestReceived, dialog, [&, dialog](const FakeService::Request &r) {
                if (r.action != "getlist" || r.value("page") != "2")
                    return;
                if (close) {
                    dialog->reject();
                } else {
                    QTest::mouseClick(child<QPushButton>(dialog, "ClickoutCancel"), Qt::LeftButton);
                    text = child<QLabel>(dialog, "ClickoutProgressText")->text();
                    // Read once the page on the wire has come back: nothing of it is shown.
                    QTimer::singleShot(400, dialog, [&, dialog] {
                        for (int i = 0; i < rowCount(dialog->list()); ++i)
                            states << cell(dialog->list(), i, 5);
                        dialog->reject();
                    });
                }
            });
        });
        QTest::mouseClick(child<LinkLabel>(m_form.get(), "lblclickouts"), Qt::LeftButton);
        QTest::qWait(400);
        QCOMPARE(m_service->count("getlist"), 2);
        if (!close) {
            QCOMPARE(text, QString("已取消核对，状态未更新。"));
            QCOMPARE(states, (QStringList{"未核对", "未核对"}));
        }
    }

    // A check that failed says so, shows no state, and can be run again from the dialog.
    void recheckAfterAFailure()
    {
        appendItems({{"纯棉T恤", 20}});
        m_service->setStatus("getlist", 500);
        makeForm();
        QStringList seen;
        GuiTest::ModalDriver dialogDriver("ClickoutDialog", [&](QWidget *w) {
            auto *dialog = static_cast<ClickoutDialog *>(w);
            const auto state = [dialog] {
                return cell(dialog->list(), 0, 5) + ":"
                    + child<QLabel>(dialog, "ClickoutProgressText")->text();
            };
            const auto onEnded = [&, dialog, state] {
                seen << state();
                if (seen.size() == 1) {
                    m_service->setStatus("getlist", 200);
                    m_service->setReply("getlist", "纯棉T恤,8%,1.0,1|1");
                    // The buyer presses it a moment later, as a click of its own.
                    QTimer::singleShot(0, dialog, [dialog] {
                        QTest::mouseClick(child<QPushButton>(dialog, "ClickoutRecheck"), Qt::LeftButton);
                    });
                } else {
                    QTimer::singleShot(0, dialog, &QDialog::accept);
                }
            };
            if (dialog->reconcileEnded())
                onEnded();
            connect(dialog, &ClickoutDialog::reconciled, dialog, onEnded);
        });
        QTest::mouseClick(child<LinkLabel>(m_form.get(), "lblclickouts"), Qt::LeftButton);
        QCOMPARE(seen, (QStringList{"未核对:核对失败，状态未更新。", "已返:已与服务端的购买记录核对。"}));
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().text, NetworkFailureMessage());
    }

    // A list page that came back but cannot be read is said as the service's answer, with its
    // list and page, not as the network; a request that failed is still the network's. The row
    // stays unchecked.
    void unreadableListPage_data()
    {
        QTest::addColumn<bool>("mall");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("reply");  // of that page; empty: the request fails (500)
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("said");
        const QString paipai = "服务端返回的购买记录第3页无法读取，本次未能核对。";
        const QString mall = "服务端返回的商城购买记录第1页无法读取，本次未能核对。";
        QTest::newRow("malformed PaiPai page") << false << 3 << "<html>服务器繁忙</html>" << paipai << paipai;
        QTest::newRow("malformed mall page") << true << 1 << "系统维护中" << mall << mall;
        QTest::newRow("failed request") << false << 3 << "" << NetworkFailureMessage() << "核对失败，状态未更新。";
    }

    void unreadableListPage()
    {
        QFETCH(bool, mall);
        QFETCH(int, page);
        QFETCH(QString, reply);
        QFETCH(QString, box);
        QFETCH(QString, said);
        if (mall)
            appendOffer(4);
        else
            appendItems({{"纯棉T恤", 20}});
        const QString list = mall ? "getmalllist" : "getlist";
        connect(m_service, &FakeService::requestReceived, this, [=](const FakeService::Request &r) {
            const bool bad = r.value("page").toInt() == page;
            m_service->setStatus(list, bad && reply.isEmpty() ? 500 : 200);
            m_service->setReply(list, bad ? reply : QStringLiteral("别的,8%,1.0,1|235"));
        });
        makeForm();
        QString state, progress;
        runDialog([&](ClickoutDialog *dialog) {
            state = cell(dialog->list(), 0, 5);
            progress = child<QLabel>(dialog, "ClickoutProgressText")->text();
        });
        QCOMPARE(state, QString("未核对"));
        QCOMPARE(progress, said);
        const auto boxes = MessageBox::shown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, box);
        QCOMPARE(boxes[0].caption, QString("提示信息"));
        QCOMPARE(m_service->count(list), page);
    }

    // A check that fails or is stopped, in a dialog opened later, leaves the rows the states of
    // the last complete check, marked with its time in the progress text and in each kept
    // row's tooltip; a row made since is "未核对", one marked "未购买" since shows that.
    void lastCheckKept_data()
    {
        QTest::addColumn<QString>("stop");  // how the later check ends
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("box");
        QTest::newRow("unreadable page") << "unreadable" << "服务端返回的购买记录第1页无法读取，本次未能核对。"
                                         << "服务端返回的购买记录第1页无法读取，本次未能核对。";
        QTest::newRow("failed request") << "failed" << "核对失败，状态未更新。" << NetworkFailureMessage();
        QTest::newRow("取消") << "cancel" << "已取消核对，状态未更新。" << "";
    }

    void lastCheckKept()
    {
        QFETCH(QString, stop);
        QFETCH(QString, said);
        QFETCH(QString, box);
        appendItems({{"已返宝贝", 20}, {"待返宝贝", 19}, {"耳机", 17}, {"旧台灯", 16}, {"才点的", 2}});
        appendSearch(3);
        appendOffer(4);
        m_service->setReply("getlist", "已返宝贝,8%,1.0,1|待返宝贝,8%,1.0,0|2");
        m_service->setReply("getmalllist", "0");
        makeForm();
        const QDateTime before = QDateTime::currentDateTimeUtc();
        QStringList checked;
        runDialog([&](ClickoutDialog *dialog) { checked = rowStates(dialog->list()); });
        const QStringList states{"才点的:等待确认收货", "（搜索结果）:无法核对", "（商城）乐购商城 电水壶:等待商城确认",
                                 "旧台灯:可能漏单",     "耳机:可能漏单",       "待返宝贝:待返利",
                                 "已返宝贝:已返"};
        QCOMPARE(checked, states);
        const QDateTime at = m_form->client().clickoutCheck().checkedAt();
        QVERIFY(at >= before && at <= QDateTime::currentDateTimeUtc());
        const QString last = "上次核对：" + at.toLocalTime().toString("yyyy-MM-dd HH:mm");

        // Since then: a click made, one marked as not bought.
        appendItems({{"后来的宝贝", 1}});
        QVERIFY(ClickoutLog().setNotBought(rows()[5].id, true));  // 耳机
        if (stop == "unreadable")
            m_service->setReply("getlist", "<html>服务器繁忙</html>");
        else if (stop == "failed")
            m_service->setStatus("getlist", 500);
        else
            m_service->setDelay("getlist", 200);
        QStringList kept, tips;
        QString progress;
        GuiTest::ModalDriver dialogDriver("ClickoutDialog", [&](QWidget *w) {
            auto *dialog = static_cast<ClickoutDialog *>(w);
            if (stop == "cancel") {
                connect(m_service, &FakeService::requestReceived, dialog, [dialog](const FakeService::Request &r) {
                    if (r.action == "getlist")
                        QTest::mouseClick(child<QPushButton>(dialog, "ClickoutCancel"), Qt::LeftButton);
                });
            }
            connect(dialog, &ClickoutDialog::reconciled, dialog, [&, dialog] {
                QTreeView *list = dialog->list();
                kept = rowStates(list);
                for (const char *item : {"已返宝贝", "旧台灯", "后来的宝贝", "耳机"})
                    tips << list->model()->index(rowsReading(list, item).value(0), 5).data(Qt::ToolTipRole).toString();
                progress = child<QLabel>(dialog, "ClickoutProgressText")->text();
                if (stop == "unreadable") {
                    // Every state the list shows, for the README, with a row's hint.
                    select(list, rowsReading(list, "才点的").value(0));
                    GuiTest::saveShot(dialog, "purchase-record-states");
                }
                QTimer::singleShot(0, dialog, &QDialog::accept);
            });
        });
        QTest::mouseClick(child<LinkLabel>(m_form.get(), "lblclickouts"), Qt::LeftButton);
        QCOMPARE(kept, (QStringList{"后来的宝贝:未核对", "才点的:等待确认收货", "（搜索结果）:无法核对",
                                    "（商城）乐购商城 电水壶:等待商城确认", "旧台灯:可能漏单", "耳机:未购买",
                                    "待返宝贝:待返利", "已返宝贝:已返"}));
        QCOMPARE(progress, said + last);
        QCOMPARE(tips.size(), 4);
        QCOMPARE(tips[0], "这笔购买已在购买记录中，返利已返。\n" + last);
        QVERIFY2(tips[1].endsWith("\n" + last), qPrintable(tips[1]));
        // Never checked, or marked since: nothing of the last check.
        QCOMPARE(tips[2], QString("还没有与服务端的购买记录核对。"));
        QCOMPARE(tips[3], QString("您已将这次点击标记为未购买。"));
        const auto boxes = MessageBox::shown();
        QCOMPARE(boxes.size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty())
            QCOMPARE(boxes[0].text, box);
        QCOMPARE(m_form->client().clickoutCheck().checkedAt(), at);
    }

    // The bar tells how far the check got: 100 % once every list is read to its end; for one
    // cut at its page budget the pages read of the pages the list has; for an empty record,
    // with nothing to check, no bar at all.
    void progressAtTheEnd_data()
    {
        QTest::addColumn<int>("records");  // in the list; -1: no click-outs
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<QString>("said");
        QTest::newRow("empty record") << -1 << false << "" << "还没有通过本软件打开过返利链接。";
        QTest::newRow("read to its end") << 1 << true << "100%" << "已与服务端的购买记录核对。";
        QTest::newRow("cut at the page budget")
            << ListReader::kMaxPages * 20 + 1 << true << "99%"
            << "购买记录超过500页，只核对了前500页；没有核对到的点击标为“未核对”。";
    }

    void progressAtTheEnd()
    {
        QFETCH(int, records);
        QFETCH(bool, shown);
        QFETCH(QString, bar);
        QFETCH(QString, said);
        if (records >= 0)
            appendItems({{"纯棉T恤", 20}});
        m_service->setReply("getlist", "纯棉T恤,8%,1.0,1|" + QString::number(records));
        makeForm();
        bool visible = !shown;
        QString text, progress;
        runDialog([&](ClickoutDialog *dialog) {
            auto *progressBar = child<QProgressBar>(dialog, "ClickoutProgress");
            visible = progressBar->isVisible();
            text = progressBar->text();
            progress = child<QLabel>(dialog, "ClickoutProgressText")->text();
        });
        QCOMPARE(visible, shown);
        if (shown)
            QCOMPARE(text, bar);
        QCOMPARE(progress, said);
    }

    // A row marked "未购买" takes no purchase: the purchase goes to the other click, and the
    // mark is kept in the record; unmarked, the row takes it back.
    void markedNotBought()
    {
        appendItems({{"纯棉T恤", 20}, {"纯棉T恤", 18}});
        m_service->setReply("getlist", "纯棉T恤,8%,1.0,0|1");
        makeForm();
        QStringList before, marked, unmarked;
        runDialog([&](ClickoutDialog *dialog) {
            QTreeView *list = dialog->list();
            const auto read = [list] {
                return QStringList{cell(list, 0, 5), cell(list, 1, 5)};
            };
            before = read();
            select(list, 1);  // the older, credited
            auto *mark = child<QPushButton>(dialog, "ClickoutNotBought");
            QTest::mouseClick(mark, Qt::LeftButton);
            // The states come once the mark is written and the record checked again.
            QTRY_VERIFY(mark->isEnabled());
            marked = read();
            QCOMPARE(mark->text(), QString("取消未购买标记"));
            QVERIFY(rows()[1].notBought);
            QTest::mouseClick(mark, Qt::LeftButton);
            QTRY_VERIFY(mark->isEnabled());
            unmarked = read();
        });
        QCOMPARE(before, (QStringList{"可能漏单", "待返利"}));
        QCOMPARE(marked, (QStringList{"待返利", "未购买"}));
        QCOMPARE(unmarked, before);
        QVERIFY(!rows()[1].notBought);
        QCOMPARE(m_service->count("getlist"), 1);
    }

    // An export whose last step, the written file taking the old one's place, is refused (an
    // append-only file in the way) is a failed save: the box says so, the old file keeps its
    // bytes, nothing else is left, and the export is not said to be done.
    void exportNotReplacingTheFile()
    {
#ifndef Q_OS_LINUX
        QSKIP("the append-only attribute is Linux only");
#else
        appendItems({{"纯棉T恤", 20}});
        m_service->setReply("getlist", "0");
        QTemporaryDir dir;
        const QString path = dir.filePath("record.csv");
        const QByteArray old("an earlier export\r\n");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(old), old.size());
        }
        if (!SetAppendOnly(path, true))
            QSKIP("no right to set the append-only attribute, or not on this file system");
        const auto cleared = qScopeGuard([&] { SetAppendOnly(path, false); });
        makeForm();
        QString progress;
        runDialog([&](ClickoutDialog *dialog) {
            auto *button = child<QPushButton>(dialog, "ClickoutExport");
            FileChooser::setNextAnswer(path);
            QTest::mouseClick(button, Qt::LeftButton);
            // Given back once the record has been read and the save has ended.
            QTRY_VERIFY(button->isEnabled());
            progress = child<QLabel>(dialog, "ClickoutProgressText")->text();
        });
        QCOMPARE(progress, QString("已与服务端的购买记录核对。"));
        const auto boxes = MessageBox::shown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
        QCOMPARE(boxes[0].caption, QString("提示信息"));
        QCOMPARE(boxes[0].ownerName, QString("ClickoutDialog"));
        QCOMPARE(boxes[0].text, "无法保存文件：" + QDir::toNativeSeparators(path)
                                    + "\n写入文件时出错，文件没有写完。请换一个位置后再导出。\n原有的文件没有改动。");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"record.csv"});
#endif
    }

    void clipboardPickup_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("box");
        QTest::newRow("item address") << "  HTTP://auction1.paipai.com/X \n" << true << "HTTP://auction1.paipai.com/X";
        QTest::newRow("keywords are left") << "耳机" << true << "";
        QTest::newRow("turned off") << "http://auction1.paipai.com/X" << false << "";
    }

    void clipboardPickup()
    {
        QFETCH(QString, clipboard);
        QFETCH(bool, enabled);
        QFETCH(QString, box);
        GuiTest::writeSettings({{"rndcode", kCode}});
        AppConfig config = GuiTest::configFor(m_service->base());
        config.clipboardPickup = enabled;
        m_form = std::make_unique<TForm1>(config);
        m_form->Timer2()->stop();
        QApplication::clipboard()->setText(clipboard);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        // The clipboard is read off the window's thread: its text is judged once it arrived.
        LookupPage *lookup = m_form->findChild<LookupPage *>();
        const auto readDone = [lookup] { return !lookup->clipboardReader()->isReading(); };
        if (enabled)
            QTRY_VERIFY(readDone());
        QTRY_COMPARE(child<QLineEdit>(m_form.get(), "bburl")->text(), box);
        QCOMPARE(child<QLabel>(m_form.get(), "lblclipboard")->isVisible(), !box.isEmpty());
        QVERIFY(m_service->requests().isEmpty());
        if (box.isEmpty())
            return;
        saveShotOf(m_form.get());
        // Taken once: emptied by the user, the box stays empty when the window comes back.
        child<QLineEdit>(m_form.get(), "bburl")->clear();
        QEvent activation(QEvent::ActivationChange);
        QApplication::sendEvent(m_form.get(), &activation);
        QTRY_VERIFY(readDone());
        QCOMPARE(child<QLineEdit>(m_form.get(), "bburl")->text(), QString());
    }

private:
    static void saveShotOf(QWidget *w) { GuiTest::saveShot(w, QString::fromLatin1(w->metaObject()->className()).toLower()); }
};

KESTROVA_TEST_MAIN(TestPurchaseRecord)
#include "test_purchaserecord.moc"
