// The click-out record through the real windows: a row for each rebate address the client
// opens, the purchase opening even when the record cannot be written, "我的购买记录" checking
// the record against three pages of purchases, the claim copied, the CSV written; the lists'
// own CSV export; and an item address picked up from the clipboard without sending anything.

#include "FakeService.h"
#include "GuiTestUtil.h"
#include "TestMain.h"

#include "core/ClickoutLog.h"
#include "platform/FileChooser.h"
#include "platform/LinkLabel.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "mall/MallPage.h"
#include "platform/WebView.h"
#include "records/ClickoutDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

using GuiTest::child;

namespace {
const QString kCode = QStringLiteral("123456789012");
const QString kOffer = QStringLiteral("纯棉T恤,http://rebate.example.com/buy?id=77,12.5,8,1.0");
}

class TestPurchaseRecord : public QObject
{
    Q_OBJECT

    FakeService *m_service = nullptr;
    std::unique_ptr<TForm1> m_form;

    QList<Clickout> rows() { return ClickoutLog().all(); }

    void makeForm()
    {
        GuiTest::writeSettings({{"rndcode", kCode}});
        m_form = GuiTest::makeForm(m_service->base());
        m_form->Timer2()->stop();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    void lookUp(const QString &text)
    {
        child<QLineEdit>(m_form.get(), "bburl")->setText(text);
        QTest::mouseClick(child<QPushButton>(m_form.get(), "Button1"), Qt::LeftButton);
    }

private slots:
    void init()
    {
        GuiTest::startRecording();
        QFile::remove(ClickoutLog::defaultPath());
        m_service = new FakeService(this);
    }

    void cleanup()
    {
        m_form.reset();
        delete m_service;
        m_service = nullptr;
        QFile::remove(ClickoutLog::defaultPath());
    }

    void rowPerOpenedAddress()
    {
        makeForm();
        m_service->setReply("ppgetshopinfo", kOffer);
        lookUp("http://auction1.paipai.com/ABC");
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QTest::mouseClick(child<QPushButton>(m_form.get(), "Button3"), Qt::LeftButton);
        m_service->setReply("ppgetsearchurl", "http://search.paipai.com/r?k=1");
        lookUp("耳机");
        QCOMPARE(Shell::takeOpened(), (QStringList{"http://rebate.example.com/buy?id=77", "http://search.paipai.com/r?k=1"}));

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
        QCOMPARE(rows().size(), 2);
    }

    // A purchase link followed in the mall page's browser: leaving the listing for a shop or
    // the service's buy page is kept; the service's own pages and other listings are not.
    void mallClickouts()
    {
        makeForm();
        child<QTabWidget>(m_form.get(), "PageControl1")->setCurrentIndex(3);
        WebView *browser = m_form->mallPage()->WebBrowser1();
        QVERIFY(browser);
        const QString base = m_service->base();
        const QString listing = base + "/malllistsoft.aspx?kind=&code=" + kCode;
        for (const QString &page : QStringList{listing, base + "/ly.aspx", listing, base + "/malllistsoft.aspx?kind=25&code=1",
                                    base + "/mallbuy.aspx?offer=3&code=1", "http://shop.example.com/x", listing,
                                    "http://shop.example.com/item?id=1"})
            emit browser->pageChanged(page);
        const QList<Clickout> all = rows();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].kind, QString("mall"));
        QCOMPARE(all[0].address, QString("http://shop.example.com/item?id=1"));
        QCOMPARE(all[1].address, base + "/mallbuy.aspx?offer=3&code=1");
        QCOMPARE(all[1].clientCode, kCode);
    }

    void corruptRecordNeverBlocksThePurchase()
    {
        QDir().mkpath(QFileInfo(ClickoutLog::defaultPath()).absolutePath());
        QFile f(ClickoutLog::defaultPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        makeForm();
        m_service->setReply("ppgetshopinfo", kOffer);
        lookUp("http://auction1.paipai.com/1");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^click-out record .*"));
        QTest::mouseClick(child<QPushButton>(m_form.get(), "Button3"), Qt::LeftButton);
        QCOMPARE(Shell::takeOpened(), QStringList{"http://rebate.example.com/buy?id=77"});
        QVERIFY(MessageBox::shown().isEmpty());
    }

    // Three pages of purchases: one click-out credited, one young, one old and missing.
    void purchaseRecordDialog()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        {
            ClickoutLog log;
            Clickout c;
            c.kind = "item";
            c.clientCode = kCode;
            c.address = "http://rebate.example.com/buy?id=1";
            c.itemAddress = "http://auction1.paipai.com/1";
            c.price = "59.99";
            c.rebateRate = "7";
            c.rebateAmount = "4.20";
            for (const auto &[name, days] : {std::pair<QString, int>{"旧台灯", 10}, {"纯棉T恤", 9}, {"新耳机", 1}}) {
                c.itemName = name;
                c.openedAt = now.addDays(-days);
                QVERIFY(log.append(c));
            }
        }
        connect(m_service, &FakeService::requestReceived, this, [this](const FakeService::Request &r) {
            if (r.action != "getlist")
                return;
            const int page = r.value("page").toInt();
            m_service->setReply("getlist", page == 3 ? QStringLiteral("纯棉T恤,8%,1.0,0|45")
                                                     : QStringLiteral("别的%1,8%,1.0,1|45").arg(page));
        });
        makeForm();
        QTemporaryDir dir;
        const QString csvPath = dir.filePath("out.csv");
        QStringList states;
        QString claim;
        GuiTest::whenModalShows("ClickoutDialog", [&](QWidget *w) {
            auto *dialog = static_cast<ClickoutDialog *>(w);
            // The check may already have ended by the time the dialog is seen here.
            const auto onEnded = [&, dialog] {
                const auto done = qScopeGuard([dialog] { dialog->accept(); });
                QTreeWidget *list = dialog->list();
                for (int i = 0; i < list->topLevelItemCount(); ++i)
                    states << list->topLevelItem(i)->text(1) + ":" + list->topLevelItem(i)->text(4);
                saveShotOf(dialog);
                list->setCurrentItem(list->topLevelItem(2));  // the oldest
                QTest::mouseClick(child<QPushButton>(dialog, "ClickoutCopy"), Qt::LeftButton);
                claim = QApplication::clipboard()->text();
                FileChooser::setNextAnswer(csvPath);
                QTest::mouseClick(child<QPushButton>(dialog, "ClickoutExport"), Qt::LeftButton);
            };
            if (dialog->reconcileEnded())
                onEnded();
            else
                connect(dialog, &ClickoutDialog::reconciled, dialog, onEnded);
        });
        QTest::mouseClick(child<LinkLabel>(m_form.get(), "lblclickouts"), Qt::LeftButton);

        QCOMPARE(states, (QStringList{"新耳机:等待确认", "纯棉T恤:已入账", "旧台灯:可能漏单"}));
        QCOMPARE(m_service->count("getlist"), 3);
        QVERIFY(claim.contains("宝贝名称：旧台灯"));
        QVERIFY(claim.contains("客户端编号：123456789012"));
        QFile csv(csvPath);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith("时间,类型,宝贝名称"));
        QVERIFY(lines[3].contains(",旧台灯,") && lines[3].endsWith(",可能漏单"));
    }

    // The purchase list's own "导出CSV": the rows shown with their titles.
    void listExport()
    {
        m_service->setReply("getlist", "纯棉T恤,8%,1.0,1|台灯,3%,0.15,0|2");
        makeForm();
        child<QTabWidget>(m_form.get(), "PageControl1")->setCurrentIndex(1);
        auto *view = child<QTreeView>(m_form.get(), "ListView1");
        QTemporaryDir dir;
        FileChooser::setNextAnswer(dir.filePath("list.csv"));
        emit view->customContextMenuRequested(QPoint(5, 5));
        auto *menu = view->findChild<QMenu *>("ExportMenu");
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QString("导出CSV"));
        menu->actions().first()->trigger();
        menu->close();
        QFile csv(dir.filePath("list.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(csv.readAll()),
                 QString("\uFEFF宝贝名称,可返比例,可返现金,是否已返\r\n纯棉T恤,8%,1.0,已返\r\n台灯,3%,0.15,否\r\n"));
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
        QCOMPARE(child<QLineEdit>(m_form.get(), "bburl")->text(), QString());
    }

private:
    static void saveShotOf(QWidget *w) { GuiTest::saveShot(w, QString::fromLatin1(w->metaObject()->className()).toLower()); }
};

KESTROVA_TEST_MAIN(TestPurchaseRecord)
#include "test_purchaserecord.moc"
