// The purchase record page: both lists, the page bar, the list switch, and what a failed or
// malformed load leaves behind.

#include "FakeService.h"
#include "GuiTestBase.h"
#include "TestMain.h"

#include "platform/MessageBox.h"
#include "records/RecordsPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>

using namespace GuiTest;

namespace {

// Reads each cell's display text through the model, so the strings are what the list shows and not
// the raw reply: a flag of "1" comes back as "已返". Cells that were never filled come back as empty
// strings, which the cut-short cases depend on.
QStringList rowTexts(QTreeView *view, int row)
{
    QStringList out;
    const QAbstractItemModel *m = view->model();
    for (int c = 0; c < m->columnCount(); ++c)
        out << m->data(m->index(row, c)).toString();
    return out;
}

// Gathers the whole list so that one comparison checks the number of rows, their order and every
// cell. A model without rows gives an empty list.
QList<QStringList> allRows(QTreeView *view)
{
    QList<QStringList> out;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        out << rowTexts(view, r);
    return out;
}

QStringList titles(QTreeView *view)
{
    QStringList out;
    const QAbstractItemModel *m = view->model();
    for (int c = 0; c < m->columnCount(); ++c)
        out << m->headerData(c, Qt::Horizontal).toString();
    return out;
}

// Asks the header for its sections by model column number, so the widths come back in model order.
QList<int> widths(QTreeView *view)
{
    QList<int> out;
    for (int c = 0; c < view->model()->columnCount(); ++c)
        out << view->header()->sectionSize(c);
    return out;
}

// Builds the page bar text the tests expect: pageInfo(60, 1, 3) gives "共60条记录，第1页，共3页". Chaining
// arg() works here because the values are numbers and cannot bring in a further %n marker.
QString pageInfo(int total, int page, int pages)
{
    return QStringLiteral("共%1条记录，第%2页，共%3页").arg(total).arg(page).arg(pages);
}

} // namespace

// Every test follows one path: tell the fake service what to answer, open the page or press a
// button, then compare the requests received, the rows, the page bar and the message boxes. The
// checks come straight after openPage() and click(), so the tests count on those two returning
// once the load is over. A reply, status or delay set on the service stays in force until it is
// set again, and no test sees another's, since the service and the form are made anew each time.
class TestRecords : public GuiTestBase
{
    Q_OBJECT

    FakeService *m_service = nullptr;

    QTreeView *list1() const { return child<QTreeView>(form(), "ListView1"); }
    QTreeView *list3() const { return child<QTreeView>(form(), "ListView3"); }
    QLabel *pageLabel() const { return child<QLabel>(form(), "lblpageinfo"); }
    // Uses isHidden() rather than isVisible(), because it tells whether the panel itself was
    // hidden. It therefore gives the right answer even while the record page's tab is not the one
    // in front.
    bool panelShown() const { return !child<QWidget>(form(), "Panel1")->isHidden(); }

    // Needs at least one recorded request for the action, since last() must not be called on an
    // empty list. The value is the raw bytes sent, hence the comparisons with QByteArray("2") and
    // not with a number.
    QByteArray lastPage(const char *action) const { return m_service->requestsFor(action).last().value("page"); }
    // A failed QCOMPARE leaves only this helper: the calling test is marked as failed but runs on
    // to its next line.
    void checkButtons(bool prev, bool next)
    {
        QCOMPARE(button("btnprev")->isEnabled(), prev);
        QCOMPARE(button("btnnext")->isEnabled(), next);
    }

    // Three pages of PaiPai records, the first shown.
    void openThreePages()
    {
        // A reply is records separated by "|", with the total as the last piece; fields within a
        // record are separated by commas. The total is independent of the rows sent: one record
        // arrives here, yet 60 at 20 a page makes three pages. The same reply then serves pages 2
        // and 3 until a test sets another.
        m_service->setReply("getlist", "a,1%,0.10,1|60");
        openPage(1);
        QCOMPARE(pageLabel()->text(), pageInfo(60, 1, 3));
    }

private slots:
    // The form is made last because it needs the service's base address. The empty lists are set
    // before that, so a test that gives no reply of its own still gets a well-formed answer with a
    // total of 0.
    void init()
    {
        startRecording();
        writeSettings({});
        m_service = new FakeService(this);
        m_service->setEmptyLists();
        m_form = makeForm(m_service->base());
    }

    void cleanup()
    {
        // The form goes first, while the service it talks to still exists. Deleting the service
        // then also drops the signal connections made by the tests, whose lambdas hold references
        // to local variables of a test that has already ended; left to its parent, the service
        // would live on with them into later tests.
        m_form.reset();
        delete m_service;
        m_service = nullptr;
    }

    // Checks the form as built, with no openPage() call, so no list has been asked for yet and
    // everything seen here is a starting value.
    void controlsBeforeTheFirstLoad()
    {
        QCOMPARE(child<QLabel>(form(), "Label11")->text(),
                 QString("温馨提示：您购买的宝贝只有最后确认收货后1小时才会在此显示，且只显示用本软件购买的可以返款的宝贝"));
        QCOMPARE(child<QLabel>(form(), "Label7")->text(),
                 QString("温馨提示：商家确认时间在购买商品之后的2-3个月，确认后会自动累加到可提款金额"));
        QVERIFY(!child<QWidget>(form(), "Label11")->isHidden());
        QVERIFY(child<QWidget>(form(), "Label7")->isHidden());

        QCOMPARE(titles(list1()), (QStringList{"宝贝名称", "可返比例", "可返现金", "是否已返"}));
        QCOMPARE(widths(list1()), (QList<int>{340, 80, 80, 60}));
        QCOMPARE(titles(list3()), (QStringList{"订单编号", "购买时间", "价格", "返现金额", "状态", "是否已返"}));
        QCOMPARE(widths(list3()), (QList<int>{100, 120, 80, 80, 100, 60}));
        QCOMPARE(list1()->size(), QSize(588, 326));
        // Both lists take up the same rectangle, so switching between them is only a matter of
        // hiding one and showing the other.
        QCOMPARE(list3()->geometry(), list1()->geometry());
        QVERIFY(!list1()->isHidden());
        QVERIFY(list3()->isHidden());
        QCOMPARE(list1()->model()->rowCount(), 0);

        // The waiting panel is shown from the start, before any load, with its text already in
        // place and centred over the list. Comparing the two centres works because both geometries
        // are taken in the same parent's coordinates.
        auto *panel = child<QLabel>(form(), "Panel1");
        QCOMPARE(panel->text(), QString("正在读取您已经购买结束的宝贝列表，请稍候..."));
        QCOMPARE(panel->size(), QSize(320, 56));
        QVERIFY(panelShown());
        QCOMPARE(panel->geometry().center(), list1()->geometry().center());

        QCOMPARE(pageLabel()->text(), QString("共0条记录，第1页，共1页"));
        // With one page there is nowhere to go, so both paging buttons start disabled, while
        // refresh and the list switch can be used at once. The switch's caption names the list it
        // leads to, not the one on show.
        const QList<std::tuple<const char *, QString, bool>> buttons{
            {"btnprev", "上一页", false}, {"btnnext", "下一页", false},
            {"btnrefresh", "刷新列表", true}, {"btnseemall", "查看商城宝贝", true}};
        for (const auto &[name, caption, enabled] : buttons) {
            QCOMPARE(button(name)->text(), caption);
            QCOMPARE(button(name)->isEnabled(), enabled);
        }
    }

    // Relies on the empty reply from init(). A total of 0 still gives one page, so the page bar
    // reads the same as before the load; the hidden panel, loaded() and the single request are
    // what tell that a load took place.
    void emptyList()
    {
        openPage(1);
        QCOMPARE(m_service->count("getlist"), 1);
        const auto request = m_service->requestsFor("getlist").first();
        QCOMPARE(request.value("code"), m_form->state().rndcode.toLatin1());
        QCOMPARE(request.value("page"), QByteArray("1"));
        QCOMPARE(list1()->model()->rowCount(), 0);
        QCOMPARE(pageLabel()->text(), QString("共0条记录，第1页，共1页"));
        checkButtons(false, false);
        QVERIFY(!panelShown());
        QVERIFY(m_form->recordsPage()->loaded());
        QVERIFY(MessageBox::shown().isEmpty());
        // The note is looked up in the list's viewport, not in the form, because each list has its
        // own. Here isVisible() is the right question, as the page is open and the note must
        // really be on screen.
        auto *note = child<QLabel>(list1()->viewport(), "EmptyListNote");
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QString("暂无记录"));
    }

    // Amounts and rates line up on the right in both lists; the captions stay as they are.
    void numbersAreRightAligned_data()
    {
        QTest::addColumn<bool>("mall");
        QTest::addColumn<QList<bool>>("right");
        QTest::newRow("paipai") << false << QList<bool>{false, true, true, false};
        QTest::newRow("mall") << true << QList<bool>{false, false, true, true, false, false};
    }

    void numbersAreRightAligned()
    {
        QFETCH(bool, mall);
        QFETCH(QList<bool>, right);
        // Both replies are set in either case, since the mall list can only be reached by opening
        // the page first, and that loads the other list.
        m_service->setReply("getlist", "蓝色背包,5%,3.20,1|1");
        m_service->setReply("getmalllist", "M1,2027-01-03 19:56:40,9.90,0.50,ok|1");
        openPage(1);
        if (mall)
            click("btnseemall");
        QTreeView *list = mall ? list3() : list1();
        QCOMPARE(list->model()->rowCount(), 1);
        // Checked before the loop so that each column has an expected side and none goes unlooked
        // at.
        QCOMPARE(list->model()->columnCount(), int(right.size()));
        for (int c = 0; c < right.size(); ++c) {
            const Qt::Alignment side = right.at(c) ? Qt::AlignRight : Qt::AlignLeft;
            QCOMPARE(list->model()->index(0, c).data(Qt::TextAlignmentRole).value<Qt::Alignment>(), side | Qt::AlignVCenter);
        }
        QCOMPARE(list->header()->defaultAlignment(), Qt::AlignLeft | Qt::AlignVCenter);
        QVERIFY(child<QLabel>(list->viewport(), "EmptyListNote")->isHidden());
    }

    void recordsInReplyOrder()
    {
        // The second record has a fifth field, "extra", which must neither show nor disturb the
        // row. Its flag "0" turns into "否", and the closing 2 is the total, not a third record.
        m_service->setReply("getlist", "蓝色背包,5%,3.20,1|Tea cup,10%,0.85,0,extra|2");
        openPage(1);
        QCOMPARE(allRows(list1()), (QList<QStringList>{{"蓝色背包", "5%", "3.20", "已返"}, {"Tea cup", "10%", "0.85", "否"}}));
        QCOMPARE(pageLabel()->text(), pageInfo(2, 1, 1));
        QCOMPARE(m_form->recordsPage()->paipaiTotal(), 2);
        QCOMPARE(m_form->recordsPage()->paipaiPageCount(), 1);
    }

    // A cell too long for its column ends in "…" and shows its whole text as a tooltip; a cell
    // shown whole shows none. The model gives every cell's whole text as its tooltip.
    void longCellsShowTheirWholeTextAsTooltip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("elided");
        // The name is 12 characters repeated four times. At 48 characters it is too wide for the
        // 340 pixel column but under the 200 at which the model itself shortens, so here the view
        // does the cutting. The 300-character name is cut by the model already.
        QTest::newRow("long chinese name") << QString(QStringLiteral("加厚保暖纯棉长袖睡衣套装")).repeated(4) << true;
        QTest::newRow("short name") << QStringLiteral("蓝色背包") << false;
        QTest::newRow("past the label limit") << QString(300, QChar(0x5b9d)) << true;
    }

    void longCellsShowTheirWholeTextAsTooltip()
    {
        QFETCH(QString, name);
        QFETCH(bool, elided);
        // The two commas in a row make an empty second field. It still counts as a field, so the
        // record is complete and loads without a message, and it supplies the cell of no text
        // checked further down.
        m_service->setReply("getlist", name + QStringLiteral(",,3.20,1|1"));
        openPage(1);
        QTreeView *view = list1();
        QCOMPARE(view->textElideMode(), Qt::ElideRight);
        const QModelIndex cell = view->model()->index(0, 0);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), name);
        // Only the model's own shortening shows up in the display text. For the 48-character name
        // the "…" is drawn by the view, so the display text must still be whole: 48 is not above
        // 200, and the expected value is false.
        QCOMPARE(cell.data(Qt::DisplayRole).toString().endsWith(QChar(0x2026)), name.size() > 200);
        QCOMPARE(view->model()->index(0, 3).data(Qt::ToolTipRole).toString(), QStringLiteral("已返"));
        // A cell of no text has no tooltip.
        QVERIFY(view->model()->index(0, 1).data(Qt::ToolTipRole).isNull());

        // The cell's rectangle and its place on the screen are taken from the live window, so the
        // window has to be exposed first. Any tooltip still showing must be gone too, or it would
        // pass for this cell's.
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
        // A tooltip goes a moment after it is told to.
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        const QRect rect = view->visualRect(cell);
        QVERIFY(rect.isValid());
        // The help event is sent by hand to the viewport, which spares the test from moving the
        // mouse and waiting for the hover delay. It carries the point twice, in viewport
        // coordinates to find the cell and in screen coordinates to place the tooltip.
        QHelpEvent help(QEvent::ToolTip, rect.center(), view->viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(view->viewport(), &help);
        QCOMPARE(QToolTip::isVisible(), elided);
        if (elided)
            QCOMPARE(QToolTip::text(), name);
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());

        // Widened to fit, the cell shows whole, without a tooltip.
        if (elided && name.size() <= 200) {
            // The extra 40 pixels leave room for the cell's margins beside the text. The name of
            // 300 characters is left out of this step because the model has cut its display text,
            // and no column width brings the rest back.
            view->header()->resizeSection(0, view->fontMetrics().horizontalAdvance(name) + 40);
            const QRect wide = view->visualRect(cell);
            QHelpEvent again(QEvent::ToolTip, wide.center(), view->viewport()->mapToGlobal(wide.center()));
            QApplication::sendEvent(view->viewport(), &again);
            QVERIFY(!QToolTip::isVisible());
        }
    }

    // A page holds 20 records and a part page counts as one: 40 gives 2 pages, 41 gives 3. The
    // count never falls below 1, so -5 is shown as it came but still has one page, and "007" is
    // read as the number 7.
    void pageCounts_data()
    {
        QTest::addColumn<QString>("total");
        QTest::addColumn<int>("shownTotal");
        QTest::addColumn<int>("pages");
        QTest::newRow("20") << "20" << 20 << 1;
        QTest::newRow("21") << "21" << 21 << 2;
        QTest::newRow("39") << "39" << 39 << 2;
        QTest::newRow("40") << "40" << 40 << 2;
        QTest::newRow("41") << "41" << 41 << 3;
        QTest::newRow("50") << "50" << 50 << 3;
        QTest::newRow("leading zeros") << "007" << 7 << 1;
        QTest::newRow("negative") << "-5" << -5 << 1;
    }

    void pageCounts()
    {
        QFETCH(QString, total);
        QFETCH(int, shownTotal);
        QFETCH(int, pages);
        // A reply without any "|" is a total alone, so no rows come with it and the page count
        // depends on the number only.
        m_service->setReply("getlist", total);
        openPage(1);
        QCOMPARE(pageLabel()->text(), pageInfo(shownTotal, 1, pages));
        QCOMPARE(m_form->recordsPage()->paipaiPageCount(), pages);
        QCOMPARE(m_form->recordsPage()->paipaiTotal(), shownTotal);
        checkButtons(false, pages > 1);
    }

    // Each press must send a request of its own, so the page asked for is checked along with the
    // page shown. The buttons are checked at both ends and in the middle, where only page 2 has
    // both enabled.
    void pagingThroughThreePages()
    {
        openThreePages();
        checkButtons(false, true);

        click("btnnext");
        QCOMPARE(lastPage("getlist"), QByteArray("2"));
        QCOMPARE(pageLabel()->text(), pageInfo(60, 2, 3));
        checkButtons(true, true);

        click("btnnext");
        QCOMPARE(lastPage("getlist"), QByteArray("3"));
        QCOMPARE(pageLabel()->text(), pageInfo(60, 3, 3));
        checkButtons(true, false);

        click("btnprev");
        QCOMPARE(lastPage("getlist"), QByteArray("2"));
        QCOMPARE(m_form->recordsPage()->paipaiPage(), 2);
        checkButtons(true, true);

        // Refresh goes back to page 1; it does not load the current page 2 again.
        click("btnrefresh");
        QCOMPARE(lastPage("getlist"), QByteArray("1"));
        QCOMPARE(m_form->recordsPage()->paipaiPage(), 1);
        checkButtons(false, true);
        QCOMPARE(m_service->count("getmalllist"), 0);
    }

    // Only a field that is exactly "1" counts as rebated. Nothing is trimmed, so "1 " and " 1"
    // give "否", and so does the word "已返" itself when the service sends it as the flag.
    void flags_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1") << "1" << "已返";
        QTest::newRow("0") << "0" << "否";
        QTest::newRow("empty") << "" << "否";
        QTest::newRow("blank before") << " 1" << "否";
        QTest::newRow("blank after") << "1 " << "否";
        QTest::newRow("yes") << "已返" << "否";
    }

    void flags()
    {
        QFETCH(QString, flag);
        QFETCH(QString, shown);
        m_service->setReply("getlist", "item,1%,0.10," + flag + "|1");
        openPage(1);
        QCOMPARE(rowTexts(list1(), 0).last(), shown);
    }

    // The mall list's last column tells "已返" from the rebate cash field; a sixth field is
    // never read.
    void mallRebatedColumn_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QStringList>("row");
        QTest::newRow("cash 1") << "M1001,2012-05-01 10:00,99.00,1,已确认"
                                << QStringList{"M1001", "2012-05-01 10:00", "99.00", "1", "已确认", "已返"};
        QTest::newRow("cash 4.95") << "M1002,2012-05-02,49.50,4.95,待确认"
                                   << QStringList{"M1002", "2012-05-02", "49.50", "4.95", "待确认", "否"};
        QTest::newRow("sixth field ignored") << "M1003,t,9.90,0.50,ok,1"
                                             << QStringList{"M1003", "t", "9.90", "0.50", "ok", "否"};
    }

    void mallRebatedColumn()
    {
        QFETCH(QString, record);
        QFETCH(QStringList, row);
        openPage(1);
        // The mall reply can be set after the page is open, because that list is asked for only
        // when the switch is pressed.
        m_service->setReply("getmalllist", record + "|1");
        click("btnseemall");
        QCOMPARE(allRows(list3()), QList<QStringList>{row});
    }

    // Once a load has succeeded, going to the other tabs and back sends nothing and keeps the rows
    // and the page bar. The one request counted is the first visit's.
    void laterVisitsLoadNothing()
    {
        m_service->setReply("getlist", "a,1%,0.10,1|b,2%,0.20,0|2");
        openPage(1);
        openPage(0);
        openPage(2);
        openPage(1);
        QCOMPARE(m_service->count("getlist"), 1);
        QCOMPARE(m_service->count("getmalllist"), 0);
        QCOMPARE(list1()->model()->rowCount(), 2);
        QCOMPARE(pageLabel()->text(), pageInfo(2, 1, 1));
    }

    void switchingLists()
    {
        openThreePages();
        // Moving to page 2 first lets the later switch back tell a remembered page from a fresh
        // start at page 1.
        click("btnnext");
        QCOMPARE(m_form->recordsPage()->paipaiPage(), 2);

        m_service->setReply("getmalllist", "M1,t,9.90,0.50,ok|M2,t,19.90,1.50,ok|45");
        click("btnseemall");
        QCOMPARE(m_service->count("getmalllist"), 1);
        QCOMPARE(lastPage("getmalllist"), QByteArray("1"));
        QCOMPARE(button("btnseemall")->text(), QString("查看拍拍宝贝"));
        QVERIFY(!list3()->isHidden());
        QVERIFY(list1()->isHidden());
        QVERIFY(!child<QWidget>(form(), "Label7")->isHidden());
        QVERIFY(child<QWidget>(form(), "Label11")->isHidden());
        QCOMPARE(list3()->model()->rowCount(), 2);
        QCOMPARE(pageLabel()->text(), pageInfo(45, 1, 3));
        QCOMPARE(m_form->recordsPage()->mallTotal(), 45);
        QCOMPARE(m_form->recordsPage()->paipaiTotal(), 60);

        // The paging buttons now act on the mall list.
        click("btnnext");
        QCOMPARE(lastPage("getmalllist"), QByteArray("2"));
        QCOMPARE(m_form->recordsPage()->mallPage(), 2);
        QCOMPARE(m_form->recordsPage()->paipaiPage(), 2);

        // Switching back asks the service again for the remembered page 2 instead of showing the
        // rows held from before. The mall list's own page 2 does not affect it.
        click("btnseemall");
        QCOMPARE(lastPage("getlist"), QByteArray("2"));
        QCOMPARE(button("btnseemall")->text(), QString("查看商城宝贝"));
        QVERIFY(list3()->isHidden());
        QVERIFY(!list1()->isHidden());
        QVERIFY(!child<QWidget>(form(), "Label11")->isHidden());
        QVERIFY(child<QWidget>(form(), "Label7")->isHidden());
        QCOMPARE(pageLabel()->text(), pageInfo(60, 2, 3));
        QCOMPARE(m_service->count("getmalllist"), 2);
    }

    void refreshOnTheMallList()
    {
        openThreePages();
        click("btnnext");
        m_service->setReply("getmalllist", "45");
        click("btnseemall");
        click("btnnext");
        QCOMPARE(m_form->recordsPage()->mallPage(), 2);
        // The count taken here covers the opening and one "下一页". It must not change from now on,
        // which shows that refresh touches only the list on show.
        const int paipaiRequests = m_service->count("getlist");

        click("btnrefresh");
        QCOMPARE(lastPage("getmalllist"), QByteArray("1"));
        QCOMPARE(m_form->recordsPage()->mallPage(), 1);
        QCOMPARE(m_form->recordsPage()->paipaiPage(), 2);
        QCOMPARE(m_service->count("getlist"), paipaiRequests);
        QCOMPARE(pageLabel()->text(), pageInfo(45, 1, 3));
    }

    void failedNextPage()
    {
        openThreePages();
        // The failure is set after the three pages are known, so the page has a count from an
        // earlier success to fall back on.
        m_service->setStatus("getlist", 500);
        click("btnnext");

        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
        QCOMPARE(boxes[0].text, QString("网络连接失败，请检查网络连接是否正常。"));
        QCOMPARE(boxes[0].caption, QString("提示信息"));
        QCOMPARE(boxes[0].owner.data(), form());
        QCOMPARE(list1()->model()->rowCount(), 0);
        QVERIFY(!panelShown());
        // The page number moves on even though its load failed. That is why the next press of
        // "下一页" asks for page 3 and not for page 2 again, and why both buttons are enabled: 2 lies
        // in the middle of the three pages last reported.
        QCOMPARE(m_form->recordsPage()->paipaiPage(), 2);
        // No total the service did not send; paging stays within the three pages.
        QCOMPARE(pageLabel()->text(), QString("读取失败，请点击“刷新列表”重试"));
        checkButtons(true, true);

        m_service->setStatus("getlist", 200);
        click("btnnext");
        QCOMPARE(lastPage("getlist"), QByteArray("3"));
        QCOMPARE(pageLabel()->text(), pageInfo(60, 3, 3));
    }

    // A load that failed on the connection does not count as loaded, so the next visit to the tab
    // asks again without the user pressing refresh: two requests in all.
    void failedFirstLoadIsTriedAgain()
    {
        m_service->setStatus("getlist", 500);
        openPage(1);
        QCOMPARE(MessageBox::takeShown().size(), 1);
        QVERIFY(!m_form->recordsPage()->loaded());
        QVERIFY(!panelShown());
        m_service->setStatus("getlist", 200);
        openPage(0);
        openPage(1);
        QCOMPARE(m_service->count("getlist"), 2);
        QVERIFY(m_form->recordsPage()->loaded());
    }

    // A record with too few fields stops the load at that record with the run-time message,
    // keeping the rows so far; the panel never stays over the list.
    void recordCutShort_data()
    {
        QTest::addColumn<bool>("mall");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QString>("message");
        // The number in the message is the index of the first missing field, counted from 0.
        // "b,2%,0.20" fills 0 to 2, so reading field 3 fails; the half-filled row stays and the
        // record "c" after it is never reached.
        QTest::newRow("paipai, three fields")
            << false << "a,1%,0.10,1|b,2%,0.20|c,3%,0.30,1|3"
            << QList<QStringList>{{"a", "1%", "0.10", "已返"}, {"b", "2%", "0.20", ""}}
            << "List index out of bounds (3)";
        QTest::newRow("paipai, one field")
            << false << "only|1" << QList<QStringList>{{"only", "", "", ""}} << "List index out of bounds (1)";
        // Nothing between two bars is still a record, with one empty field at index 0, so the
        // first one missing is 1.
        QTest::newRow("paipai, empty record")
            << false << "a,1%,0.10,1||2"
            << QList<QStringList>{{"a", "1%", "0.10", "已返"}, {"", "", "", ""}} << "List index out of bounds (1)";
        QTest::newRow("mall, four fields")
            << true << "M1,t,9.90,0.50|1" << QList<QStringList>{{"M1", "t", "9.90", "0.50", "", ""}}
            << "List index out of bounds (4)";
    }

    void recordCutShort()
    {
        QFETCH(bool, mall);
        QFETCH(QString, reply);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, message);
        // The mall case needs a good first load of the other list before it can switch. loaded()
        // therefore stays out of the common checks: it is true there before the bad reply arrives,
        // while in the other case the cut-short record itself keeps it false.
        if (mall) {
            openPage(1);
            QVERIFY(m_form->recordsPage()->loaded());
            m_service->setReply("getmalllist", reply);
            click("btnseemall");
        } else {
            m_service->setReply("getlist", reply);
            openPage(1);
            QVERIFY(!m_form->recordsPage()->loaded());
        }
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Stop);
        QCOMPARE(boxes[0].caption, QString("Kestrova"));
        QCOMPARE(boxes[0].text, message);
        QVERIFY(boxes[0].applicationWide);
        QCOMPARE(allRows(mall ? list3() : list1()), rows);
        QVERIFY(!panelShown());
        // The records are read before the total, so a load stopped at a record never gets to the
        // total. The page bar and the buttons keep their starting state even though rows are
        // showing.
        QCOMPARE(pageLabel()->text(), QString("共0条记录，第1页，共1页"));
        checkButtons(false, false);
    }

    // A total that is no number: the rows stay, the label and the counts are as before, and
    // the paging buttons follow the page now shown within the pages last reported.
    void totalNotAnInteger_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("page");  // the page that brought the bad total, of 3
        QTest::newRow("letters") << "a,1%,0.10,1|x7" << 1 << "'x7' is not a valid integer value." << 2;
        QTest::newRow("decimal") << "a,1%,0.10,1|b,1%,0.10,1|2.0" << 2 << "'2.0' is not a valid integer value." << 2;
        // An empty reply is a single empty piece, and the last piece is always the total. So there
        // are no rows and the message quotes an empty text, where a cut-short record would have
        // complained about an index.
        QTest::newRow("empty reply") << "" << 0 << "'' is not a valid integer value." << 2;
        QTest::newRow("letters on the last page") << "a,1%,0.10,1|xyz" << 1 << "'xyz' is not a valid integer value." << 3;
        QTest::newRow("empty reply on the last page") << "" << 0 << "'' is not a valid integer value." << 3;
    }

    void totalNotAnInteger()
    {
        QFETCH(QString, reply);
        QFETCH(int, rows);
        QFETCH(QString, message);
        QFETCH(int, page);
        openThreePages();
        // Stops one page short, so that the press after it brings the bad total. For page 2 the
        // loop does nothing; for page 3 it presses once, going from page 1 to 2.
        for (int p = 2; p < page; ++p)
            click("btnnext");
        const QString labelBefore = pageLabel()->text();
        m_service->setReply("getlist", reply);
        click("btnnext");
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Stop);
        QCOMPARE(boxes[0].caption, QString("Kestrova"));
        QCOMPARE(boxes[0].text, message);
        QCOMPARE(list1()->model()->rowCount(), rows);
        QVERIFY(!panelShown());
        QVERIFY(m_form->recordsPage()->loaded());
        QCOMPARE(m_form->recordsPage()->paipaiTotal(), 60);
        QCOMPARE(m_form->recordsPage()->paipaiPage(), page);
        // The label lags behind here: with the bad total on page 2 it still tells of page 1, while
        // paipaiPage() is already 2. The buttons follow the page number and not the label.
        QCOMPARE(pageLabel()->text(), labelBefore);
        checkButtons(true, page < 3);

        // Paging goes on from the page shown: "上一页" asks for the page before it.
        m_service->setReply("getlist", "a,1%,0.10,1|60");
        click("btnprev");
        QCOMPARE(lastPage("getlist"), QByteArray::number(page - 1));
        QCOMPARE(pageLabel()->text(), pageInfo(60, page - 1, 3));
    }

    void firstLoadWithABadTotalCountsAsLoaded()
    {
        // The closing "|" leaves an empty total after a complete record. Unlike a failed
        // connection or a cut-short record, this counts as loaded, so the second visit sends
        // nothing.
        m_service->setReply("getlist", "a,1%,0.10,1|");
        openPage(1);
        QCOMPARE(MessageBox::takeShown().size(), 1);
        QVERIFY(m_form->recordsPage()->loaded());
        openPage(0);
        openPage(1);
        QCOMPARE(m_service->count("getlist"), 1);
    }

    // The list has fewer pages than the one asked for: the last page there is is loaded, and
    // no page beyond the count is ever shown.
    void pageWithinTheList_data()
    {
        QTest::addColumn<QStringList>("before");    // pressed while each list has 3 pages
        QTest::addColumn<QString>("action");        // the list that shrinks
        QTest::addColumn<QString>("total");         // its new total
        QTest::addColumn<QByteArray>("pressed");
        QTest::addColumn<QByteArrayList>("asked");  // the pages that press asks for
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("prev");
        QTest::addColumn<bool>("next");
        // With 20 left there is one page, so page 2, asked for first, no longer exists and page 1
        // is asked for next: "2", then "1". With 41 left there are still three pages, page 2
        // exists and one request is enough.
        QTest::newRow("上一页 on page 3, 20 left") << QStringList{"btnnext", "btnnext"} << "getlist" << "20"
                                                << QByteArray("btnprev") << QByteArrayList{"2", "1"} << 1 << 1 << false << false;
        QTest::newRow("下一页 on page 2, 30 left") << QStringList{"btnnext"} << "getlist" << "30" << QByteArray("btnnext")
                                                << QByteArrayList{"3", "2"} << 2 << 2 << true << false;
        QTest::newRow("上一页 on page 3, 41 left") << QStringList{"btnnext", "btnnext"} << "getlist" << "41"
                                                << QByteArray("btnprev") << QByteArrayList{"2"} << 2 << 3 << true << true;
        QTest::newRow("back from the mall list to page 3, none left")
            << QStringList{"btnnext", "btnnext", "btnseemall"} << "getlist" << "0" << QByteArray("btnseemall")
            << QByteArrayList{"3", "1"} << 1 << 1 << false << false;
        QTest::newRow("mall, 上一页 on page 3, 10 left") << QStringList{"btnseemall", "btnnext", "btnnext"} << "getmalllist"
                                                      << "10" << QByteArray("btnprev") << QByteArrayList{"2", "1"} << 1 << 1
                                                      << false << false;
    }

    void pageWithinTheList()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, action);
        QFETCH(QString, total);
        QFETCH(QByteArray, pressed);
        QFETCH(QByteArrayList, asked);
        QFETCH(int, page);
        QFETCH(int, pages);
        QFETCH(bool, prev);
        QFETCH(bool, next);
        // The two lists need records of different lengths, four fields against five. The wrong
        // kind in the mall list would stop the load at the record, before the total is read.
        const QString record = action == "getlist" ? QStringLiteral("a,1%,0.10,1") : QStringLiteral("M1,t,9.90,0.50,ok");
        m_service->setReply("getmalllist", "M1,t,9.90,0.50,ok|60");
        openThreePages();
        for (const QString &name : before)
            click(name.toLatin1().constData());

        m_service->setReply(action, record + "|" + total);
        // Requests sent while getting into position are left out by their number, so only those
        // caused by the press under test are compared.
        const int sent = m_service->count(action);
        // What the page bar says whenever a page is asked for, and at the end.
        QStringList labels;
        // The label is read at each request because a wrong position could show only between the
        // two loads, for example page 2 of 1 once the new total is in, and be gone by the end.
        connect(m_service, &FakeService::requestReceived, this, [&] { labels << pageLabel()->text(); });
        click(pressed.constData());
        labels << pageLabel()->text();

        QByteArrayList pagesAsked;
        for (const auto &request : m_service->requestsFor(action).mid(sent))
            pagesAsked << request.value("page");
        QCOMPARE(pagesAsked, asked);
        QCOMPARE(pageLabel()->text(), pageInfo(total.toInt(), page, pages));
        QCOMPARE(action == "getlist" ? m_form->recordsPage()->paipaiPage() : m_form->recordsPage()->mallPage(), page);
        // One row after two loads shows that the second replaces the rows of the first. Rows come
        // from the records sent, not from the total, so this holds for a total of 0 too.
        QCOMPARE(allRows(action == "getlist" ? list1() : list3()).size(), 1);
        checkButtons(prev, next);
        QVERIFY(!panelShown());
        QVERIFY(MessageBox::shown().isEmpty());
        const QRegularExpression position(QStringLiteral("第(\\d+)页，共(\\d+)页"));
        for (const QString &label : labels) {
            const auto m = position.match(label);
            QVERIFY2(m.hasMatch() && m.captured(1).toInt() <= m.captured(2).toInt(), qPrintable(label));
        }
    }

    // The mall list pages forward and back on its own page number; the PaiPai list's stays.
    void mallListPagesOnItsOwnNumber()
    {
        openThreePages();
        click("btnnext");
        QCOMPARE(m_form->recordsPage()->paipaiPage(), 2);
        m_service->setReply("getmalllist", "M1,t,9.90,0.50,ok|45");
        click("btnseemall");
        // From here on only the mall list may ask for pages, so this count must be the same at the
        // end.
        const int paipaiRequests = m_service->count("getlist");
        click("btnnext");
        click("btnnext");
        QCOMPARE(lastPage("getmalllist"), QByteArray("3"));
        QCOMPARE(m_form->recordsPage()->mallPage(), 3);
        click("btnprev");
        QCOMPARE(lastPage("getmalllist"), QByteArray("2"));
        QCOMPARE(m_form->recordsPage()->mallPage(), 2);
        QCOMPARE(pageLabel()->text(), pageInfo(45, 2, 3));
        checkButtons(true, true);
        QCOMPARE(m_form->recordsPage()->paipaiPage(), 2);
        QCOMPARE(m_service->count("getlist"), paipaiRequests);
    }

    // The page left and opened again while its first load waits: the same list asked again
    // sends nothing more; asked under another client code (a login meanwhile), only the last
    // asked-for load is shown, the earlier answer never reaching the list or a box.
    void onlyTheLastLoadIsShown_data()
    {
        QTest::addColumn<bool>("newCode");
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("label");
        // With the same code the second opening joins the load already waiting, so there is one
        // request and its answer is shown. With a new code there are two, and the first answer
        // must leave no trace, whether it succeeds or fails.
        QTest::newRow("same list asked again") << false << 200 << 1 << QStringList{"earlier"} << pageInfo(45, 1, 3);
        QTest::newRow("another code, earlier answered") << true << 200 << 2 << QStringList{"later", "later two"}
                                                        << pageInfo(2, 1, 1);
        QTest::newRow("another code, earlier failed") << true << 500 << 2 << QStringList{"later", "later two"}
                                                      << pageInfo(2, 1, 1);
    }

    void onlyTheLastLoadIsShown()
    {
        QFETCH(bool, newCode);
        QFETCH(int, firstStatus);
        QFETCH(int, requests);
        QFETCH(QStringList, shown);
        QFETCH(QString, label);
        m_service->setDelay("getlist", 200);
        // Each request gets its answer as it arrives, told apart by the count. This relies on the
        // service counting a request before it sends the signal.
        connect(m_service, &FakeService::requestReceived, this, [&, this](const FakeService::Request &) {
            const bool first = m_service->count("getlist") == 1;
            m_service->setStatus("getlist", first ? firstStatus : 200);
            m_service->setReply("getlist", first ? "earlier,1%,0.10,1|45" : "later,2%,0.20,0|later two,3%,0.30,1|2");
        });
        QStringList seen;
        // Names are collected at every model reset and not just read at the end, so an earlier
        // answer that was shown for a moment and then replaced would still be caught.
        connect(list1()->model(), &QAbstractItemModel::modelReset, this, [&, this] {
            for (int row = 0; row < list1()->model()->rowCount(); ++row)
                seen << list1()->model()->index(row, 0).data().toString();
        });
        auto *pages = child<QTabWidget>(form(), "PageControl1");
        // The tabs are changed directly because the first load must still be waiting when the page
        // is left and opened again. The delay of 200 ms holds it open for that long, and settle()
        // does the waiting afterwards.
        pages->setCurrentIndex(1);
        pages->setCurrentIndex(0);
        if (newCode)
            m_form->state().rndcode = QStringLiteral("555566667777");
        pages->setCurrentIndex(1);
        QVERIFY(panelShown());
        settle();
        QCOMPARE(m_service->count("getlist"), requests);
        QCOMPARE(m_service->requestsFor("getlist").last().value("code"), m_form->state().rndcode.toLatin1());
        QCOMPARE(seen, shown);
        QCOMPARE(pageLabel()->text(), label);
        QVERIFY(MessageBox::shown().isEmpty());
        QVERIFY(!panelShown());
        QVERIFY(m_form->recordsPage()->loaded());
        // The earlier reply's total of 45 makes three pages, so "下一页" is enabled; the later
        // reply's 2 makes one page and leaves it disabled.
        checkButtons(false, !newCode);
        QVERIFY(button("btnrefresh")->isEnabled() && button("btnseemall")->isEnabled());
    }

    void loadDuringTheFailureBox()
    {
        // The failure box runs its own event loop: a load of another code started and
        // answered while it shows owns the page, and the failed load, once the box is closed,
        // takes nothing back (no failure label, no buttons of its own).
        m_service->setStatus("getlist", 500);
        bool answeredDuringTheBox = false;
        bool boxSeen = false;
        MessageBox::setOnShow([&, this](const MessageBox::Shown &) {
            // exchange() returns the old value, so only the first box starts the second load. A
            // further box would otherwise start yet another from within the handler.
            if (std::exchange(boxSeen, true))
                return;
            m_service->setStatus("getlist", 200);
            m_service->setReply("getlist", "later,2%,0.20,0|later two,3%,0.30,1|2");
            m_form->state().rndcode = QStringLiteral("555566667777");
            m_form->recordsPage()->Reload();
            // The handler runs inside the failure box, so it has to process events itself for the
            // second answer to arrive. After ten seconds it gives up, and the test then fails on
            // answeredDuringTheBox instead of hanging.
            QElapsedTimer waited;
            waited.start();
            while (list1()->model()->rowCount() == 0 && waited.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            answeredDuringTheBox = list1()->model()->rowCount() == 2;
        });
        openPage(1);
        settle();
        // Cleared before the first check, since a failing check returns at once and would leave
        // behind a handler that refers to local variables of this test.
        MessageBox::setOnShow({});
        QVERIFY(answeredDuringTheBox);
        QCOMPARE(MessageBox::takeShown().size(), 1);
        QCOMPARE(m_service->count("getlist"), 2);
        QCOMPARE(pageLabel()->text(), pageInfo(2, 1, 1));
        QCOMPARE(list1()->model()->rowCount(), 2);
        QVERIFY(!panelShown());
        checkButtons(false, false);
        QVERIFY(button("btnrefresh")->isEnabled() && button("btnseemall")->isEnabled());
    }

    // Every list button pressed while a page loads does nothing: one load per press, and the
    // page number stays within the pages the service reported ("下一页" twice on page 2 of 3
    // must not ask for page 4).
    void listButtonsWaitForTheLoad_data()
    {
        QTest::addColumn<QByteArray>("pressed");
        QTest::addColumn<bool>("fails");
        for (const char *name : {"btnnext", "btnprev", "btnrefresh", "btnseemall"}) {
            QTest::newRow(QByteArray(name).append(" answered").constData()) << QByteArray(name) << false;
            QTest::newRow(QByteArray(name).append(" failed").constData()) << QByteArray(name) << true;
        }
    }

    void listButtonsWaitForTheLoad()
    {
        QFETCH(QByteArray, pressed);
        QFETCH(bool, fails);
        openThreePages();
        // Reply, delay and failure are set after the opening load, so they apply from page 2 on.
        m_service->setReply("getlist", "page two,1%,0.10,1|60");
        m_service->setDelay("getlist", 300);
        if (fails)
            m_service->setStatus("getlist", 500);
        QStringList offWhileLoading;
        // Acts on the request for page 2 only. The connection outlives this load, and without the
        // test on the page number the request for page 3 at the end would press the buttons again.
        connect(m_service, &FakeService::requestReceived, this, [&](const FakeService::Request &r) {
            if (r.action != "getlist" || r.value("page") != "2")
                return;
            // The zero timer puts the presses off until the signal handler has returned to the
            // event loop, so they come while the page is waiting and not in the middle of the
            // request being taken.
            QTimer::singleShot(0, this, [&, this] {
                for (const char *name : {"btnprev", "btnnext", "btnrefresh", "btnseemall"}) {
                    if (!button(name)->isEnabled())
                        offWhileLoading << name;
                }
                // Sends plain mouse clicks, which return at once, where click() would wait for the
                // load. Two are sent because a single press let through would still stay within
                // the three pages.
                QTest::mouseClick(button(pressed.constData()), Qt::LeftButton);
                QTest::mouseClick(button(pressed.constData()), Qt::LeftButton);
            });
        });
        click("btnnext");
        // Each name appearing once, in the loop's order, shows that all four buttons were disabled
        // and that the check ran exactly once.
        QCOMPARE(offWhileLoading, (QStringList{"btnprev", "btnnext", "btnrefresh", "btnseemall"}));
        // The opening load and page 2; the two extra presses added nothing. The unchanged caption
        // of the switch further down shows that its presses did not change lists either.
        QCOMPARE(m_service->count("getlist"), 2);
        QCOMPARE(m_service->count("getmalllist"), 0);
        QCOMPARE(m_form->recordsPage()->paipaiPage(), 2);
        QCOMPARE(button("btnseemall")->text(), QString("查看商城宝贝"));
        QVERIFY(!panelShown());
        if (fails) {
            QCOMPARE(MessageBox::takeShown().size(), 1);
            QCOMPARE(pageLabel()->text(), QString("读取失败，请点击“刷新列表”重试"));
            QCOMPARE(list1()->model()->rowCount(), 0);
        } else {
            QVERIFY(MessageBox::shown().isEmpty());
            QCOMPARE(pageLabel()->text(), pageInfo(60, 2, 3));
            QCOMPARE(allRows(list1()), (QList<QStringList>{{"page two", "1%", "0.10", "已返"}}));
        }
        checkButtons(true, true);
        QVERIFY(button("btnrefresh")->isEnabled() && button("btnseemall")->isEnabled());

        // A later successful load clears the failure text.
        m_service->setDelay("getlist", 0);
        m_service->setStatus("getlist", 200);
        m_service->setReply("getlist", "page three,1%,0.10,0|60");
        click("btnnext");
        QCOMPARE(pageLabel()->text(), pageInfo(60, 3, 3));
        checkButtons(true, false);
    }
};

KESTROVA_TEST_MAIN(TestRecords)
#include "test_records.moc"
