// The payout page: the payout list and withdrawable amount, the payout request with its
// account tests, the change of payout account, and the account box that is remembered.

#include "FakeService.h"
#include "GuiTestBase.h"
#include "TestMain.h"

#include "platform/MessageBox.h"
#include "records/PayoutPage.h"
#include "records/RecordListModel.h"
#include "records/RecordsPage.h"
#include "service/ReplyGrammar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace GuiTest;

namespace {

// Wraps an amount in the label text expected after a successful load or payout request. The amount
// goes in untouched, so an empty one gives "您当前可提款：元，…". The form's starting text is different: it
// has "（QQ号）" after the account words, and the tests for a cut-short reply and for logout expect
// that text instead.
QString amountText(const QString &amount)
{
    return QStringLiteral("您当前可提款：") + amount + QStringLiteral("元，请输入您的财付通帐号：");
}

// Expected when the amount is the text "0" or empty. "0.00" does not lead here, see
// withdrawableAmounts_data().
const QString kNoAmount = QStringLiteral("您当前可提款金额为0元，需通过本软件购买拍拍商品后才可返款！");
const QString kBadAccount = QStringLiteral("您填写的财付通帐号不正确！财付通帐号为您的QQ号");
const QString kSubmitted = QStringLiteral("您的申请提款已经提交，系统将在1天内打入您的财付通帐号，请注意查收！");
// Takes the place of the amount in the label after a failed load, even while withdrawable() still
// holds the amount of an earlier one.
const QString kLoadFailed = QStringLiteral("您当前可提款：读取失败，请点击“刷新列表”重试");
const QString kChanged = QStringLiteral("您已成功修改了财付通帐号，系统将打款到您新的财付通帐号中！");

// The local date-time text of every second from `from` to `to`.
QSet<QString> timesBetween(const QDateTime &from, const QDateTime &to)
{
    QSet<QString> out;
    // The start is cut back to its whole second. From 10:00:00.900 to 10:00:01.100 this gives
    // 10:00:00 and 10:00:01; starting at .900, the next step would be 10:00:01.900, past the end,
    // and 10:00:01 would be missing.
    for (QDateTime t = from.addMSecs(-from.time().msec()); t <= to; t = t.addSecs(1))
        out.insert(PayoutPage::RequestTimeText(t));
    return out;
}

} // namespace

// Drives the payout page of a real form against a fake service. init() gives each test its own
// service, empty settings and a new form. A test sets replies, status codes or delays, opens page
// 2 or presses buttons, then compares the widgets, the recorded requests and the recorded message
// boxes. takeShown() also empties the record of boxes, so each box check covers what was shown
// since the previous one. Tests about overlapping actions delay an answer by 300 ms and act from a
// zero timer while it is outstanding.
class TestPayout : public GuiTestBase
{
    Q_OBJECT

    FakeService *m_service = nullptr;

    // The widgets are looked up by object name on each call and not kept, so these helpers still
    // work after a test has replaced m_form.
    QTreeView *list() const { return child<QTreeView>(form(), "ListView2"); }
    QLabel *label2() const { return child<QLabel>(form(), "Label2"); }
    QLineEdit *edit2() const { return child<QLineEdit>(form(), "Edit2"); }
    // Reads the panel's own hidden flag. isVisible() would also be false whenever the page or
    // window around the panel is not showing.
    bool panelShown() const { return !child<QWidget>(form(), "Panel2")->isHidden(); }
    // The note is a child of the list's viewport and not a model row, so it can show while
    // rowCount() is 0.
    QLabel *emptyNote() const { return child<QLabel>(list()->viewport(), "EmptyListNote"); }


    // Reads the model's display text cell by cell. A cell without data becomes an empty string,
    // which is how recordCutShort() sees the missing third field.
    QList<QStringList> rows() const
    {
        QList<QStringList> out;
        const QAbstractItemModel *m = list()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < m->columnCount(); ++c)
                row << m->data(m->index(r, c)).toString();
            out << row;
        }
        return out;
    }

    // A box belongs either to the form or to the whole application, so one flag settles both
    // applicationWide and owner. A failing QCOMPARE returns from this helper, not from the test
    // that called it.
    void checkBox(const MessageBox::Shown &box, MessageBox::Icon icon, const QString &text, const QString &caption,
                  bool ownedByForm)
    {
        QCOMPARE(box.icon, icon);
        QCOMPARE(box.text, text);
        QCOMPARE(box.caption, caption);
        QCOMPARE(box.applicationWide, !ownedByForm);
        QCOMPARE(box.owner.data(), ownedByForm ? form() : nullptr);
    }

    void checkOneBox(MessageBox::Icon icon, const QString &text, const QString &caption, bool ownedByForm)
    {
        const auto boxes = MessageBox::takeShown();
        // The count is compared before boxes[0] is read: on a mismatch QCOMPARE returns here, so
        // an empty list is never indexed.
        QCOMPARE(boxes.size(), 1);
        checkBox(boxes[0], icon, text, caption, ownedByForm);
    }

    // The question "申请提取返款" asks before a payout request, over the window.
    void checkConfirmBox(const MessageBox::Shown &box, const QString &amount, const QString &account)
    {
        // Amount and account stand in the question exactly as the page holds them, so callers pass
        // the raw texts, such as "12.80".
        checkBox(box, MessageBox::Icon::Question, "确认将 " + amount + " 元提取到财付通帐号 " + account + "？", "申请提取返款",
                 true);
    }

    // The question for `amount` to `account`, answered 确定, then one box as checkOneBox has it.
    void checkBoxAfterConfirm(const QString &amount, const QString &account, MessageBox::Icon icon, const QString &text,
                              const QString &caption, bool ownedByForm)
    {
        const auto boxes = MessageBox::takeShown();
        // Both boxes must be taken in one go, because takeShown() leaves nothing behind for a
        // second call. The order matters too: the question first, the outcome second.
        QCOMPARE(boxes.size(), 2);
        checkConfirmBox(boxes[0], amount, account);
        checkBox(boxes[1], icon, text, caption, ownedByForm);
    }

    // A failed list load and a failed account change end in this same box, owned by the form. A
    // failed payout request shows it as well, but after the question, so that test uses
    // checkBoxAfterConfirm().
    void checkNetworkFailureBox()
    {
        checkOneBox(MessageBox::Icon::Warning, "网络连接失败，请检查网络连接是否正常。", "提示信息", true);
    }

    // The page opened on a list whose withdrawable amount is `amount`.
    void openWithAmount(const QString &reply)
    {
        // The argument is the service's whole reply: records separated by "|", with the
        // withdrawable amount as the last part. "5.00" alone is therefore an amount without
        // records. It has to be set before the page opens, because opening the page sends the
        // request.
        m_service->setReply("gettxlist", reply);
        openPage(2);
        QVERIFY(m_form->payoutPage()->loaded());
        // Besides proving that the load raised no box, this leaves the record empty for the
        // caller's own box checks.
        QVERIFY(MessageBox::takeShown().isEmpty());
    }

private slots:
    void init()
    {
        startRecording();
        // Clears what an earlier test may have saved, for example the account stored when a form
        // closes. It comes before makeForm() because the form takes its account box from the
        // settings.
        writeSettings({});
        m_service = new FakeService(this);
        // Default answers for the three actions of this page: no records with amount "0", and "1"
        // for both requests. Tests override them through m_service before triggering the action.
        m_service->setReply("gettxlist", "0");
        m_service->setReply("pptixian", "1");
        m_service->setReply("editmail", "1");
        // Comes last, since the form needs the running service's base address.
        m_form = makeForm(m_service->base());
    }

    void cleanup()
    {
        // The form goes before the service it talks to. Deleting the service also drops the
        // connections that tests made from its signal; their lambdas hold references to locals of
        // the finished test.
        m_form.reset();
        delete m_service;
        m_service = nullptr;
    }

    // Pins down the page as built, before page 2 is opened and any list is asked for.
    void controlsBeforeTheFirstLoad()
    {
        QCOMPARE(child<QGroupBox>(form(), "GroupBox4")->title(), QString("已返款记录"));
        QCOMPARE(child<QGroupBox>(form(), "GroupBox3")->title(), QString("买完返款"));
        QCOMPARE(list()->parentWidget(), child<QWidget>(form(), "GroupBox4"));
        QCOMPARE(list()->size(), QSize(559, 163));
        QStringList titles;
        QList<int> widths;
        for (int c = 0; c < list()->model()->columnCount(); ++c) {
            titles << list()->model()->headerData(c, Qt::Horizontal).toString();
            widths << list()->header()->sectionSize(c);
        }
        QCOMPARE(titles, (QStringList{"申请时间", "提现金额", "处理状态"}));
        QCOMPARE(widths, (QList<int>{350, 80, 80}));
        QCOMPARE(list()->model()->rowCount(), 0);

        auto *panel = child<QLabel>(form(), "Panel2");
        QCOMPARE(panel->text(), QString("正在读取您的返款申请列表，请稍候..."));
        QCOMPARE(panel->size(), QSize(320, 56));
        // Over the middle of the list (559 wide: centred to a pixel).
        QVERIFY((panel->geometry().center() - list()->geometry().center()).manhattanLength() <= 2);
        // The panel is already up before the first load; a finished load, whether it succeeded or
        // failed, hides it.
        QVERIFY(panelShown());

        QCOMPARE(label2()->text(), QString("您当前可提款：0元，请输入您的财付通帐号（QQ号）："));
        QCOMPARE(edit2()->text(), QString());
        QCOMPARE(button("btnrefresh2")->text(), QString("刷新列表"));
        QCOMPARE(button("Button2")->text(), QString("申请提取返款"));
        QCOMPARE(button("Button4")->text(), QString("修改财付通帐号"));
        QVERIFY(button("btnrefresh2")->isEnabled());
        QVERIFY(button("Button2")->isEnabled());
        // The account change starts switched off. A load that brings records or a successful
        // payout request switches it on.
        QVERIFY(!button("Button4")->isEnabled());
    }

    void accountBoxStartsWithTheSavedAccount()
    {
        // init() has already built a form from empty settings. The account box is filled when a
        // form is made, so the saved account has to be written before a second form is built.
        m_form.reset();
        writeSettings({{"alipay", "12345678901"}});
        m_form = makeForm(m_service->base());
        QCOMPARE(edit2()->text(), QString("12345678901"));
    }

    void listReplies_data()
    {
        // Each reply is paired with the rows, the amount and the state of Button4 it must lead to.
        // The amount is kept as text: "0.00" stays "0.00", and an empty reply gives an empty
        // amount.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("button4");
        // Without a "|" the whole reply is the amount, so there are no records and Button4 stays
        // off.
        QTest::newRow("0") << "0" << QList<QStringList>{} << "0" << false;
        QTest::newRow("empty") << "" << QList<QStringList>{} << "" << false;
        QTest::newRow("one paid record")
            << "2012-05-01 10:00:00,12.80,1|12.80"
            << QList<QStringList>{{"2012-05-01 10:00:00", "12.80", "已返"}} << "12.80" << true;
        // The first record's fourth field, "x", is ignored. The second one's state is " 1" with a
        // blank, which is not "1" and therefore reads "否". The "0.00" after the last "|" is the
        // amount.
        QTest::newRow("two records in order")
            << "2012-05-01,5.00,0,x|2012-04-01,3.00, 1|0.00"
            << QList<QStringList>{{"2012-05-01", "5.00", "否"}, {"2012-04-01", "3.00", "否"}} << "0.00" << true;
    }

    void listReplies()
    {
        QFETCH(QString, reply);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, amount);
        QFETCH(bool, button4);
        openWithAmount(reply);
        QCOMPARE(m_service->count("gettxlist"), 1);
        QCOMPARE(m_service->requestsFor("gettxlist").first().value("code"), m_form->state().rndcode.toLatin1());
        // The local variable rows hides the method of the same name, hence this->.
        QCOMPARE(this->rows(), rows);
        QCOMPARE(label2()->text(), amountText(amount));
        QCOMPARE(m_form->payoutPage()->withdrawable(), amount);
        QCOMPARE(button("Button4")->isEnabled(), button4);
        QVERIFY(!panelShown());
        // An empty list says so; the amounts line up on the right, the other columns on the left.
        QCOMPARE(!emptyNote()->isHidden(), rows.isEmpty());
        // The list is shown whole, scrolled: a row is a line of text high, however few fit.
        if (!rows.isEmpty())
            QVERIFY(list()->visualRect(list()->model()->index(0, 0)).height() >= list()->fontMetrics().height());
        const QAbstractItemModel *m = list()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            for (int c = 0; c < m->columnCount(); ++c) {
                const Qt::Alignment side = c == 1 ? Qt::AlignRight : Qt::AlignLeft;
                QCOMPARE(m->index(r, c).data(Qt::TextAlignmentRole).value<Qt::Alignment>(), side | Qt::AlignVCenter);
            }
        }
    }

    // "暂无记录" in the middle of a list loaded empty; none while a list is on its way or when
    // it could not be read, and never a row of the list.
    void emptyListNote()
    {
        openWithAmount("0");
        // isVisible() is used on purpose here: the note must really be on screen, with the page
        // and list around it showing as well.
        QVERIFY(emptyNote()->isVisible());
        QCOMPARE(emptyNote()->text(), QString("暂无记录"));
        // Centres are whole pixels, so odd and even sizes can differ by one in each direction; a
        // distance of 2 allows for that.
        QVERIFY((emptyNote()->geometry().center() - list()->viewport()->rect().center()).manhattanLength() <= 2);
        QCOMPARE(list()->model()->rowCount(), 0);
        // Set after the first load. From here on each answer takes 300 ms, long enough for the
        // zero timer below to look at the page in between.
        m_service->setDelay("gettxlist", 300);
        QList<bool> whileLoading;
        // The connection lasts until the test ends, so each of the three refreshes below adds one
        // entry. The first load came before it and is not counted.
        connect(m_service, &FakeService::requestReceived, this, [&](const FakeService::Request &r) {
            if (r.action == "gettxlist")
                QTimer::singleShot(0, this, [&, this] { whileLoading << !emptyNote()->isHidden(); });
        });
        click("btnrefresh2");
        QVERIFY(!emptyNote()->isHidden());
        // After this failure the list has no rows either, but nothing is known about the records,
        // so the note must not claim there are none.
        m_service->setStatus("gettxlist", 500);
        click("btnrefresh2");
        checkNetworkFailureBox();
        QVERIFY(emptyNote()->isHidden());
        m_service->setStatus("gettxlist", 200);
        m_service->setReply("gettxlist", "t,1.00,1|1.00");
        click("btnrefresh2");
        QVERIFY(emptyNote()->isHidden());
        // Three entries, one for each refresh. The first is the telling one: the note was showing
        // before that press and had to go while the new list was awaited.
        QCOMPARE(whileLoading, (QList<bool>{false, false, false}));
    }

    // While the list is on the wire the amount reads as being read, never as an amount (the
    // form's "0元" or the last one); then the answer's amount, or the failure text.
    void amountWhileLoading_data()
    {
        // First open and refresh are separate cases because the label starts from different texts:
        // the form's "0元" in one, a loaded 7.50 in the other.
        QTest::addColumn<bool>("firstOpen");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("first open") << true << 200 << amountText("3.20");
        QTest::newRow("refresh after an amount") << false << 200 << amountText("3.20");
        QTest::newRow("failed first open") << true << 500 << kLoadFailed;
        QTest::newRow("failed refresh") << false << 500 << kLoadFailed;
    }

    void amountWhileLoading()
    {
        QFETCH(bool, firstOpen);
        QFETCH(int, status);
        QFETCH(QString, shown);
        // Gives the refresh cases an earlier amount, 7.50, that would be noticed if it stayed on
        // screen during the load.
        if (!firstOpen)
            openWithAmount("old,1.00,1|7.50");
        // Reply, status and delay are set after openWithAmount(), which sets a reply of its own
        // and has to succeed.
        m_service->setReply("gettxlist", "t,3.20,0|3.20");
        m_service->setStatus("gettxlist", status);
        m_service->setDelay("gettxlist", 300);
        QStringList whileLoading;
        connect(m_service, &FakeService::requestReceived, this, [&](const FakeService::Request &r) {
            if (r.action == "gettxlist")
                QTimer::singleShot(0, this, [&, this] { whileLoading << label2()->text(); });
        });
        if (firstOpen)
            openPage(2);
        else
            click("btnrefresh2");
        // Comparing with a list of one entry also proves that a single request was sent.
        QCOMPARE(whileLoading, QStringList{"您当前可提款：正在读取…"});
        if (status != 200)
            checkNetworkFailureBox();
        QCOMPARE(label2()->text(), shown);
    }

    // A first load of "0" leaves Button4 off, as listReplies() shows, but the same reply after a
    // load with records does not switch it off again. The rows go, the button stays.
    void recordlessListKeepsButton4Enabled()
    {
        openWithAmount("t,1.00,1|1.00");
        QVERIFY(button("Button4")->isEnabled());
        m_service->setReply("gettxlist", "0");
        click("btnrefresh2");
        QVERIFY(button("Button4")->isEnabled());
        QCOMPARE(list()->model()->rowCount(), 0);
    }

    // Opening page 2 loads the list once; coming back to it later sends nothing. The refresh
    // button still does, which takes the count from 1 to 2.
    void laterVisitsLoadNothing()
    {
        openWithAmount("t,1.00,1|1.00");
        openPage(0);
        openPage(1);
        openPage(2);
        QCOMPARE(m_service->count("gettxlist"), 1);
        click("btnrefresh2");
        QCOMPARE(m_service->count("gettxlist"), 2);
    }

    void failedLoad()
    {
        openWithAmount("t,1.00,0|7.50");
        m_service->setStatus("gettxlist", 500);
        click("btnrefresh2");
        checkNetworkFailureBox();
        QCOMPARE(list()->model()->rowCount(), 0);
        QVERIFY(!panelShown());
        // The page keeps the amount of the last good load, although the rows are gone and the
        // label no longer shows it. A payout request after a failed refresh would still work with
        // 7.50.
        QCOMPARE(m_form->payoutPage()->withdrawable(), QString("7.50"));
        // No amount the service did not send.
        QCOMPARE(label2()->text(), kLoadFailed);
    }

    void failedFirstLoadIsTriedAgain()
    {
        m_service->setStatus("gettxlist", 500);
        openPage(2);
        checkNetworkFailureBox();
        // loaded() stays false after a failure, and that is what lets the next visit ask again.
        QVERIFY(!m_form->payoutPage()->loaded());
        QCOMPARE(label2()->text(), kLoadFailed);
        m_service->setStatus("gettxlist", 200);
        // Going to page 0 first makes the return to page 2 a new visit.
        openPage(0);
        openPage(2);
        QCOMPARE(m_service->count("gettxlist"), 2);
        QVERIFY(m_form->payoutPage()->loaded());
    }

    void recordCutShort()
    {
        // The record "t2,2.00" splits into fields 0 and 1. Reading its state at index 2 fails,
        // which gives the "(2)" in the error box. The first record is complete.
        m_service->setReply("gettxlist", "t1,1.00,1|t2,2.00|3.00");
        openPage(2);
        checkOneBox(MessageBox::Icon::Stop, "List index out of bounds (2)", "Kestrova", false);
        // Rows are put in as they are read, so t1 and the two known cells of t2 are already in the
        // list when the error strikes.
        QCOMPARE(rows(), (QList<QStringList>{{"t1", "1.00", "已返"}, {"t2", "2.00", ""}}));
        QVERIFY(!panelShown());
        QVERIFY(!m_form->payoutPage()->loaded());
        // The amount stands after the records, so it was never reached and nothing has been
        // stored, not even the "3.00" in the reply.
        QVERIFY(m_form->payoutPage()->withdrawable().isEmpty());
        QVERIFY(!button("Button4")->isEnabled());
        // The label has to be back at its starting text and not be left at "正在读取…".
        QCOMPARE(label2()->text(), QString("您当前可提款：0元，请输入您的财付通帐号（QQ号）："));
    }

    // Which account texts the payout request accepts. With nothing withdrawable yet, an
    // accepted text goes on to the "无可提款金额" box; a refused one stops at the account test.
    void accountTexts_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("11 digits") << "12345678901" << true;
        QTest::newRow("with @") << "a@b" << true;
        QTest::newRow("@ alone") << "@" << true;
        QTest::newRow("9 digits") << "123456789" << true;
        QTest::newRow("10 digits") << "1234567890" << true;
        QTest::newRow("4 digits") << "1234" << false;
        QTest::newRow("12 digits") << "123456789012" << false;
        QTest::newRow("leading zero") << "0123456789" << false;
        QTest::newRow("11 blanks") << QString(11, ' ') << false;
        // Eleven characters long, but one of them is a blank, so the right length alone is not
        // enough.
        QTest::newRow("10 digits and a blank") << "1234567890 " << false;
        // Nine characters; the count of 11 holds for an encoding with two bytes per Chinese
        // character: 2 × 2 + 7.
        QTest::newRow("chinese, 11 bytes") << "中文abcdefg" << false;
        QTest::newRow("chinese, 11 characters") << "中文中文中文中文中文中" << false;
    }

    void accountTexts()
    {
        QFETCH(QString, account);
        QFETCH(bool, accepted);
        openPage(2);
        // With an empty amount an accepted account ends at the no-amount box. With a real amount
        // it would go on to the question and send a request.
        m_form->payoutPage()->setWithdrawable(QString());
        edit2()->setText(account);
        click("Button2");
        // A refused account gives the account box although the amount is empty as well, so the
        // account test comes before the amount test.
        if (accepted)
            checkOneBox(MessageBox::Icon::Information, kNoAmount, "无可提款金额", false);
        else
            checkOneBox(MessageBox::Icon::Warning, kBadAccount, "财付通帐号错误", true);
        QCOMPARE(m_service->count("pptixian"), 0);
    }

    // The account rule on its own: QQ numbers, mobile numbers and texts with "@".
    void payoutAccountRule_data()
    {
        // A text passes if it contains "@", whatever else is in it, or if it consists of 5 to 11
        // ASCII digits that do not begin with 0. The cases sit on those limits: 4 and 12 digits
        // fail, 5 and 11 pass.
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("5-digit QQ") << "10001" << true;
        QTest::newRow("9-digit QQ") << "123456789" << true;
        QTest::newRow("10-digit QQ") << "2876543210" << true;
        QTest::newRow("11-digit QQ") << "98765432101" << true;
        QTest::newRow("mobile") << "13812345678" << true;
        QTest::newRow("mail") << "buyer@example.com" << true;
        // The "@" decides alone, so the blanks around it do not matter here, while " 123456" below
        // is refused for its blank.
        QTest::newRow("@ with blanks") << " a@b " << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("4 digits") << "9999" << false;
        QTest::newRow("12 digits") << "138123456789" << false;
        QTest::newRow("leading zero") << "012345" << false;
        QTest::newRow("zeros") << "00000" << false;
        QTest::newRow("11 digits from 0") << "01381234567" << false;
        QTest::newRow("11 blanks") << QString(11, ' ') << false;
        QTest::newRow("blank before") << " 123456" << false;
        QTest::newRow("blank after") << "123456 " << false;
        QTest::newRow("blank inside") << "123 456" << false;
        // Eleven characters, so only the "+" can be the cause of the refusal.
        QTest::newRow("sign") << "+8613812345" << false;
        QTest::newRow("letters") << "abcdef" << false;
        QTest::newRow("digits and a letter") << "12345x" << false;
        // QChar::isDigit() is true for these six characters and for the Arabic-Indic ones below,
        // and their count is within the limits. The rule therefore has to compare with '0' to '9'
        // itself.
        QTest::newRow("full-width digits") << QString::fromUtf8("１２３４５６") << false;
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("١٢٣٤٥٦") << false;
        QTest::newRow("chinese, 11 bytes") << "中文abcdefg" << false;
    }

    void payoutAccountRule()
    {
        QFETCH(QString, account);
        QFETCH(bool, accepted);
        QCOMPARE(IsPayoutAccount(account), accepted);
    }

    void emptyAccount()
    {
        // There is an amount to request, so the missing account is the one thing that can stop it.
        // An empty box gets a friendly request for the account, not the warning for a wrong one.
        openWithAmount("5.00");
        click("Button2");
        checkOneBox(MessageBox::Icon::Information, "请填写您的财付通帐号，返款将直接打入", "请填写您的财付通帐号", false);
        QCOMPARE(m_service->count("pptixian"), 0);
    }

    void withdrawableAmounts_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("requested");
        QTest::newRow("0") << "0" << false;
        QTest::newRow("empty") << "" << false;
        // The test for "nothing to request" compares text, not a number: "0" and an empty amount
        // stop the request, "0.00" and "00" go through.
        QTest::newRow("0.00") << "0.00" << true;
        QTest::newRow("00") << "00" << true;
        QTest::newRow("12.80") << "t,12.80,1|12.80" << true;
    }

    void withdrawableAmounts()
    {
        QFETCH(QString, reply);
        QFETCH(bool, requested);
        openWithAmount(reply);
        edit2()->setText("12345678901");
        // Read before the click, because a successful request sets the amount to "0" while the
        // question has to name the amount as it was.
        const QString asked = m_form->payoutPage()->withdrawable();
        click("Button2");
        QCOMPARE(m_service->count("pptixian"), requested ? 1 : 0);
        if (requested)
            checkBoxAfterConfirm(asked, "12345678901", MessageBox::Icon::Information, kSubmitted, "已经提交", false);
        else
            checkOneBox(MessageBox::Icon::Information, kNoAmount, "无可提款金额", false);
    }

    void payoutRequest()
    {
        // The record's 3.00 and the amount 12.80 differ, so the new row can be seen to carry the
        // amount and not a copied record.
        openWithAmount("2012-05-01 10:00:00,3.00,1|12.80");
        edit2()->setText("12345678901");
        m_service->setReply("pptixian", "refused");  // never read

        // Inspected when the success box shows: everything else is done by then.
        QList<QStringList> rowsAtBox;
        // The hook runs for the question and again for the success box. The second run overwrites
        // the first, so what remains are the rows at the success box.
        MessageBox::setOnShow([&](const MessageBox::Shown &) { rowsAtBox = rows(); });
        // The row takes its time somewhere inside the click. These two readings enclose it, and
        // any second between them is accepted.
        const QDateTime before = QDateTime::currentDateTime();
        click("Button2");
        const QDateTime after = QDateTime::currentDateTime();
        // Removed here because the hook refers to the local rowsAtBox.
        MessageBox::setOnShow({});

        const auto requests = m_service->requestsFor("pptixian");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].target,
                 "/softconn.aspx?action=pptixian&mail=12345678901&code=" + m_form->state().rndcode.toLatin1());
        checkBoxAfterConfirm("12.80", "12345678901", MessageBox::Icon::Information, kSubmitted, "已经提交", false);
        // Equal lists mean that the new row was already in place when the box appeared.
        QCOMPARE(rowsAtBox, rows());

        const auto shown = rows();
        QCOMPARE(shown.size(), 2);
        QVERIFY2(timesBetween(before, after).contains(shown[0][0]), qPrintable(shown[0][0]));
        // In the service's own form, as the rows beside it.
        QSet<QString> serviceTimes;
        // Builds the expected texts with a pattern of its own. timesBetween() uses
        // RequestTimeText() itself, so it would agree with a wrong format too.
        for (QDateTime t = before.addMSecs(-before.time().msec()); t <= after; t = t.addSecs(1))
            serviceTimes.insert(t.toString("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(serviceTimes.contains(shown[0][0]), qPrintable(shown[0][0]));
        QVERIFY(!shown[0][0].contains(before.timeZoneAbbreviation()));
        // The new row goes on top, with the whole former amount and the state "否".
        QCOMPARE(shown[0].mid(1), (QStringList{"12.80", "否"}));
        QCOMPARE(shown[1], (QStringList{"2012-05-01 10:00:00", "3.00", "已返"}));
        QCOMPARE(label2()->text(), amountText("0"));
        QCOMPARE(m_form->payoutPage()->withdrawable(), QString("0"));
        QVERIFY(button("Button4")->isEnabled());

        // The amount is "0" by now, so a second press stops before the question: one box, no
        // further request and no further row.
        click("Button2");
        checkOneBox(MessageBox::Icon::Information, kNoAmount, "无可提款金额", false);
        QCOMPARE(m_service->count("pptixian"), 1);
        QCOMPARE(rows().size(), 2);
    }

    // The whole amount goes at once: "申请提取返款" asks first, naming the amount and the account
    // as they are. 确定 sends the request as it always was; 取消 (or an amount that changed
    // while the question was open) sends nothing and leaves the page as it was.
    void payoutIsConfirmed_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("changedMeanwhile");
        QTest::newRow("确定") << true << false;
        QTest::newRow("取消") << false << false;
        QTest::newRow("确定, the amount changed meanwhile") << true << true;
    }

    void payoutIsConfirmed()
    {
        QFETCH(bool, ok);
        QFETCH(bool, changedMeanwhile);
        openWithAmount("2027-01-03 19:56:40,3.00,1|360.46");
        edit2()->setText("123456789");
        MessageBox::setAnswer(ok);
        bool offWhileAsked = false;
        // The success box runs the same hook. By then the button and the amount have other reasons
        // to be as they are, so anything but the question is ignored.
        MessageBox::setOnShow([&](const MessageBox::Shown &box) {
            if (box.icon != MessageBox::Icon::Question)
                return;
            offWhileAsked = !button("Button2")->isEnabled();
            // Stands for an amount that changes under the open question: 360.46 was confirmed,
            // 1.00 is what the page now holds.
            if (changedMeanwhile)
                m_form->payoutPage()->setWithdrawable("1.00");
        });
        // A failing QCOMPARE leaves the test early. The guard still removes the hook, which refers
        // to locals of this test.
        const auto noHook = qScopeGuard([] { MessageBox::setOnShow({}); });
        click("Button2");

        const bool sent = ok && !changedMeanwhile;
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), sent ? 2 : 1);
        checkConfirmBox(boxes[0], "360.46", "123456789");
        QVERIFY(offWhileAsked);
        const auto requests = m_service->requestsFor("pptixian");
        QCOMPARE(requests.size(), sent ? 1 : 0);
        if (sent) {
            QCOMPARE(requests[0].target, "/softconn.aspx?action=pptixian&mail=123456789&code=" + m_form->state().rndcode.toLatin1());
            checkBox(boxes[1], MessageBox::Icon::Information, kSubmitted, "已经提交", false);
            QCOMPARE(rows().size(), 2);
        } else {
            QCOMPARE(rows(), (QList<QStringList>{{"2027-01-03 19:56:40", "3.00", "已返"}}));
            // A cancelled question leaves 360.46 in place. A changed amount stays at its new value
            // and is not set back to the one asked about.
            QCOMPARE(m_form->payoutPage()->withdrawable(), changedMeanwhile ? QString("1.00") : QString("360.46"));
            // Still 360.46 in the changed case too, because setWithdrawable() alters the stored
            // amount and not the label.
            QCOMPARE(label2()->text(), amountText("360.46"));
        }
        QCOMPARE(edit2()->text(), QString("123456789"));
        QVERIFY(button("Button2")->isEnabled());
        QCOMPARE(button("Button2")->text(), QString("申请提取返款"));
    }

    // "退出登录" on the payout page with "登录后才能查看购买记录" on: the first page, every list and
    // the amount empty (a load on its way at the logout too), the gate's box over an empty
    // page, and the lists read again only once someone is signed in. With the gate off the
    // lists stay.
    void logoutEmptiesTheRecordPages_data()
    {
        // Two cases log out in the middle of a request, because an answer arriving after the
        // logout could otherwise fill the emptied page again.
        QTest::addColumn<bool>("gate");
        QTest::addColumn<QString>("during");  // what is on its way at the logout
        QTest::newRow("gate on") << true << "";
        QTest::newRow("gate on, the list on its way") << true << "gettxlist";
        QTest::newRow("gate on, a payout request on its way") << true << "pptixian";
        QTest::newRow("gate off") << false << "";
    }

    void logoutEmptiesTheRecordPages()
    {
        QFETCH(bool, gate);
        QFETCH(QString, during);
        m_service->setReply("gettxlist", "2027-01-03 19:56:40,3.00,1|360.46");
        m_service->setReply("getlist", "台灯,5%,1.00,0|1");
        m_service->setReply("getmalllist", "0");
        const auto signIn = [this] {
            m_form->client().applyLogin("zhang", ParseLoginAnswer("88|123456789"));
            QVERIFY(m_form->state().loggedIn);
        };
        // The gate is read from loginsee: "1" is on, empty is off. It is set before the first
        // record page is opened, since it acts when a page is chosen.
        m_form->state().loginsee = gate ? "1" : "";
        signIn();
        openPage(1);
        openPage(2);
        // The models are kept as pointers through logout and second sign-in, so logging out has to
        // empty them and not replace them.
        RecordListModel *payouts = m_form->payoutPage()->model();
        RecordListModel *purchases = m_form->recordsPage()->paipaiModel();
        QCOMPARE(payouts->rowCount(), 1);
        QCOMPARE(purchases->rowCount(), 1);
        QCOMPARE(label2()->text(), amountText("360.46"));
        QVERIFY(MessageBox::takeShown().isEmpty());
        auto *pages = child<QTabWidget>("PageControl1");

        if (!during.isEmpty()) {
            m_service->setDelay(during, 300);
            // The logout comes from a zero timer while the answer is still 300 ms away. The
            // connection is kept in a variable so that it can be cut again below.
            const auto logout = connect(m_service, &FakeService::requestReceived, this, [&, this](const FakeService::Request &r) {
                if (r.action == during)
                    QTimer::singleShot(0, this, [this] { m_form->lblexitClick(); });
            });
            // The payout case needs an acceptable account, or the press would stop at the account
            // test without sending anything.
            edit2()->setText("123456789");
            click(during == "gettxlist" ? "btnrefresh2" : "Button2");
            // Without this, the list load after the second sign-in would trigger another logout.
            disconnect(logout);
        } else {
            m_form->lblexitClick();
        }
        settle();
        QVERIFY(!m_form->state().loggedIn);
        if (during == "pptixian") {
            // The request went: the buyer is told so, over the emptied page.
            checkBoxAfterConfirm("360.46", "123456789", MessageBox::Icon::Information, kSubmitted, "已经提交", false);
        }
        QVERIFY(MessageBox::takeShown().isEmpty());
        // With the gate off, logging out changes neither the page nor the lists, and the checks
        // for the emptied page do not apply.
        if (!gate) {
            QCOMPARE(pages->currentIndex(), 2);
            QCOMPARE(payouts->rowCount(), 1);
            QCOMPARE(purchases->rowCount(), 1);
            QCOMPARE(label2()->text(), amountText("360.46"));
            return;
        }
        QCOMPARE(pages->currentIndex(), 0);
        // Holds for the two delayed cases as well: neither the late list nor the row of the payout
        // request gets into the emptied list.
        QCOMPARE(payouts->rowCount(), 0);
        QCOMPARE(purchases->rowCount(), 0);
        QCOMPARE(m_form->recordsPage()->mallModel()->rowCount(), 0);
        QCOMPARE(label2()->text(), QString("您当前可提款：0元，请输入您的财付通帐号（QQ号）："));
        QVERIFY(m_form->payoutPage()->withdrawable().isEmpty());
        QVERIFY(!button("Button4")->isEnabled());
        QVERIFY(!panelShown());

        // Each page chosen now: the gate's box over it, nothing of the last buyer behind it.
        const int listsAsked = int(m_service->requests().size());
        for (const int page : {1, 2}) {
            int shownPage = -1;
            int rowsBehind = -1;
            // Looks at the window while the gate's box is up: the chosen page is already current,
            // with no rows behind the box. The move back to page 0 comes after the box.
            MessageBox::setOnShow([&](const MessageBox::Shown &) {
                shownPage = pages->currentIndex();
                rowsBehind = payouts->rowCount() + purchases->rowCount();
            });
            pages->setCurrentIndex(page);
            MessageBox::setOnShow({});
            const auto boxes = MessageBox::takeShown();
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].text, QString("登录后才可以查看！"));
            QCOMPARE(shownPage, page);
            QCOMPARE(rowsBehind, 0);
            QCOMPARE(pages->currentIndex(), 0);
        }
        settle();
        QCOMPARE(int(m_service->requests().size()), listsAsked);

        // Signed in again, each page reads its list when chosen.
        signIn();
        openPage(1);
        QCOMPARE(purchases->rowCount(), 1);
        openPage(2);
        QCOMPARE(payouts->rowCount(), 1);
        QCOMPARE(label2()->text(), amountText("360.46"));
        QCOMPARE(m_service->count("getlist"), 2);
        // One load at the first opening and one after signing in again make 2. The case with the
        // list on its way adds its refresh, which makes 3.
        QCOMPARE(m_service->count("gettxlist"), during == "gettxlist" ? 3 : 2);
        QVERIFY(MessageBox::takeShown().isEmpty());
    }

    void payoutRequestWithAnAddress()
    {
        // The reply has no records, so Button4 is off at first; the request's new row is what
        // switches it on below.
        openWithAmount("1.50");
        edit2()->setText("buyer@example.com");
        click("Button2");
        // value(0) gives an empty request if none was sent, so the comparison fails cleanly
        // instead of reading past the end.
        QCOMPARE(m_service->requestsFor("pptixian").value(0).value("mail"), QByteArray("buyer@example.com"));
        QVERIFY(button("Button4")->isEnabled());
    }

    void failedPayoutRequestChangesNothing()
    {
        openWithAmount("12.80");
        edit2()->setText("12345678901");
        m_service->setStatus("pptixian", 500);
        click("Button2");
        // The question is asked before the service is contacted, so the network warning comes as
        // the second box.
        checkBoxAfterConfirm("12.80", "12345678901", MessageBox::Icon::Warning, "网络连接失败，请检查网络连接是否正常。",
                             "提示信息", true);
        // Row, amount, label and Button4 change after a successful answer and not before, so a
        // failure has nothing to undo.
        QCOMPARE(rows().size(), 0);
        QCOMPARE(m_form->payoutPage()->withdrawable(), QString("12.80"));
        QCOMPARE(label2()->text(), amountText("12.80"));
        QVERIFY(!button("Button4")->isEnabled());

        // Pressed again, it asks once more for the same amount.
        m_service->setStatus("pptixian", 200);
        click("Button2");
        QCOMPARE(m_service->count("pptixian"), 2);
        // The repeated request carries the same 12.80. Had the failure set the amount to "0", this
        // press would have stopped without a request.
        QCOMPARE(rows().value(0).value(1), QString("12.80"));
    }

    void changeOfAccount()
    {
        openWithAmount("t,1.00,1|1.00");
        edit2()->setText("12345");
        // The reply's text does not matter for the account change: any answer that arrives with a
        // good status counts as done.
        m_service->setReply("editmail", "whatever the service says");
        click("Button4");
        const auto requests = m_service->requestsFor("editmail");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].target, "/softconn.aspx?action=editmail&mail=12345&code=" + m_form->state().rndcode.toLatin1());
        // Exactly one box, so unlike a payout the change is not confirmed beforehand.
        checkOneBox(MessageBox::Icon::Information, kChanged, "已经提交", false);
        QCOMPARE(m_form->payoutPage()->withdrawable(), QString("1.00"));
    }

    void changeOfAccountRefusals()
    {
        openWithAmount("t,1.00,1|1.00");
        edit2()->clear();
        click("Button4");
        // The caption is the one used for an empty account on a payout request, but the text
        // speaks of changing the account.
        checkOneBox(MessageBox::Icon::Information, "请填写您要修改的财付通帐号", "请填写您的财付通帐号", false);
        QCOMPARE(m_service->count("editmail"), 0);

        edit2()->setText("12345");
        m_service->setStatus("editmail", 500);
        click("Button4");
        checkNetworkFailureBox();
        QCOMPARE(m_service->count("editmail"), 1);
    }

    // alipay follows the box when the focus moves on to another control of the window, and
    // is what the settings keep at close.
    void accountFollowsTheBoxWhenItLosesFocus_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("taken");
        QTest::newRow("another control focused") << "focus" << true;
        QTest::newRow("tab key") << "tab" << true;
        // The box does lose the focus here, but to another window and not to a control of the
        // form, so what was typed is not taken yet.
        QTest::newRow("another window activated") << "window" << false;
        // The box keeps the focus under its menu: the account is not taken.
        QTest::newRow("context menu over the box") << "menu" << false;
    }

    void accountFollowsTheBoxWhenItLosesFocus()
    {
        QFETCH(QString, how);
        QFETCH(bool, taken);
        openPage(2);
        m_form->activateWindow();
        // Keyboard focus needs an active window, and activation and focus arrive through events,
        // so both are waited for.
        QVERIFY(QTest::qWaitForWindowActive(form()));
        edit2()->setFocus();
        QTRY_VERIFY(edit2()->hasFocus());
        QTest::keyClicks(edit2(), "98765432101");
        // Typing alone changes nothing; the account is taken when the focus moves on.
        QCOMPARE(m_form->state().alipay, QString());

        // Declared outside the branches so that the second window lives until the end of the test
        // and does not hand the focus back before the checks.
        QWidget other;
        if (how == "focus") {
            button("Button2")->setFocus();
        } else if (how == "tab") {
            QTest::keyClick(edit2(), Qt::Key_Tab);
        } else if (how == "menu") {
            // What a right click on the box becomes.
            QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), edit2()->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(edit2(), &menuEvent);
            QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
            QCOMPARE(m_form->state().alipay, QString());
            // The menu has to be gone before the form is closed further down.
            QApplication::activePopupWidget()->close();
            QTRY_VERIFY(!QApplication::activePopupWidget());
        } else {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        // In the menu case there is no loss of focus to wait for, and waiting for one would fail
        // the test.
        if (how != "menu")
            QTRY_VERIFY(!edit2()->hasFocus());
        QCOMPARE(m_form->state().alipay, taken ? QString("98765432101") : QString());

        // Typed afterwards: not taken.
        edit2()->setText("11111111111");
        m_form->close();
        QCOMPARE(readSettings().value("alipay"), taken ? QString("98765432101") : QString());
    }

    // The payout row's time in any locale: no pattern letter shows literally (Qt does not
    // format the day period "B" of some locales), the minutes and seconds are there.
    void requestTimeHasNoLiteralPatternLetters_data()
    {
        QTest::addColumn<QString>("locale");
        for (const char *name : {"zh_CN", "zh_TW", "en_US", "en_GB", "C", "de_DE", "ja_JP"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void requestTimeHasNoLiteralPatternLetters()
    {
        QFETCH(QString, locale);
        // A default-constructed QLocale is a copy of the current default, here the one to restore.
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        // Runs even when a check fails, so the changed default locale does not leak into later
        // tests.
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        // Constructed after setDefault(), so it is the locale under test and supplies the names
        // removed below.
        const QLocale l;
        // The service's form whatever the locale.
        QCOMPARE(PayoutPage::RequestTimeText(QDateTime(QDate(2027, 1, 3), QTime(20, 2, 1))), QString("2027-01-03 20:02:01"));
        // One time in each half of the day, to cover both day-period texts. Minute 05 and second
        // 07 occur nowhere in the date 2026-03-04 or in the hours, so finding them proves that
        // both are shown.
        for (const QTime time : {QTime(9, 5, 7), QTime(21, 5, 7)}) {
            QString text = PayoutPage::RequestTimeText(QDateTime(QDate(2026, 3, 4), time));
            QVERIFY2(text.contains(QLatin1String("05")) && text.contains(QLatin1String("07")), qPrintable(text));
            // What may hold letters: the month's name and the day period's text.
            for (const QLocale::FormatType f : {QLocale::LongFormat, QLocale::ShortFormat})
                text.remove(l.monthName(3, f));
            text.remove(l.amText()).remove(l.pmText());
            // With those names taken out, an ASCII letter that is left must be a pattern letter
            // printed as it stands. Letters of other scripts, such as 年, are allowed.
            for (const QChar c : text)
                QVERIFY2(!(c.unicode() < 0x80 && c.isLetter()), qPrintable(locale + ": " + text));
        }
    }

    // The refresh button pressed again while the list loads does nothing: one load per press.
    void refreshWaitsForTheLoad()
    {
        openWithAmount("old,1.00,1|1.00");
        m_service->setReply("gettxlist", "first,2.00,1|2.00");
        m_service->setDelay("gettxlist", 300);
        bool offWhileLoading = false;
        connect(m_service, &FakeService::requestReceived, this, [&](const FakeService::Request &r) {
            if (r.action != "gettxlist")
                return;
            // By the time this runs the request is on the wire and its answer is held back. The
            // press goes to a switched-off button; if it got through, the count below would be two
            // higher or more.
            QTimer::singleShot(0, this, [&, this] {
                offWhileLoading = !button("btnrefresh2")->isEnabled();
                QTest::mouseClick(button("btnrefresh2"), Qt::LeftButton);
            });
        });
        // Taken after the first load, so the check counts just this refresh.
        const int before = m_service->count("gettxlist");
        click("btnrefresh2");
        QVERIFY(offWhileLoading);
        QCOMPARE(m_service->count("gettxlist"), before + 1);
        QCOMPARE(rows(), (QList<QStringList>{{"first", "2.00", "已返"}}));
        QCOMPARE(label2()->text(), amountText("2.00"));
        QVERIFY(button("btnrefresh2")->isEnabled());
        QVERIFY(!panelShown());
    }

    // Two quick presses of "申请提取返款" or "修改财付通帐号" on a slow service: one request, one
    // box, one new row; the button is back however the request ended.
    // The payout's button reads "正在提交…" while it waits, and Enter in the account box presses
    // it (twice quickly too: one request).
    void oneRequestPerPress_data()
    {
        QTest::addColumn<QByteArray>("pressed");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QString>("waitingCaption");
        QTest::newRow("payout") << QByteArray("Button2") << "pptixian" << 200 << false << "正在提交…";
        QTest::newRow("payout failed") << QByteArray("Button2") << "pptixian" << 500 << false << "正在提交…";
        QTest::newRow("payout, Enter in the account box") << QByteArray("Button2") << "pptixian" << 200 << true << "正在提交…";
        // The account button keeps its own caption while it waits; the change of caption belongs
        // to the payout button.
        QTest::newRow("account") << QByteArray("Button4") << "editmail" << 200 << false << "修改财付通帐号";
        QTest::newRow("account failed") << QByteArray("Button4") << "editmail" << 500 << false << "修改财付通帐号";
    }

    void oneRequestPerPress()
    {
        QFETCH(QByteArray, pressed);
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(bool, enter);
        QFETCH(QString, waitingCaption);
        openWithAmount("old,1.00,1|12.80");
        edit2()->setText("12345678901");
        const QString caption = button(pressed.constData())->text();
        QVERIFY(button(pressed.constData())->isEnabled());
        // Delay and status are set after openWithAmount(), though they concern just the action
        // under test.
        m_service->setDelay(action, 300);
        m_service->setStatus(action, status);
        bool offWhileWaiting = false;
        QString captionWhileWaiting;
        // Used for the first press and the repeated one, so that both come the same way, by mouse
        // or by Enter.
        const auto press = [&, this] {
            if (enter)
                QTest::keyClick(edit2(), Qt::Key_Return);
            else
                QTest::mouseClick(button(pressed.constData()), Qt::LeftButton);
        };
        connect(m_service, &FakeService::requestReceived, this, [&](const FakeService::Request &r) {
            if (r.action != action)
                return;
            QTimer::singleShot(0, this, [&, this] {
                offWhileWaiting = !button(pressed.constData())->isEnabled();
                captionWhileWaiting = button(pressed.constData())->text();
                // The second press falls into the wait. If it sent a request, this handler would
                // run again and the count would exceed one.
                press();
            });
        });
        press();
        // press() merely delivers the input events, so the end of the request is waited for here.
        settle();
        QVERIFY(offWhileWaiting);
        QCOMPARE(captionWhileWaiting, waitingCaption);
        QCOMPARE(button(pressed.constData())->text(), caption);
        QCOMPARE(m_service->count(action), 1);
        // The payout's question once, for the press that sent the request.
        const auto boxes = MessageBox::takeShown();
        // A payout gives the question and then its result, success or warning; the account change
        // gives its result alone. A question for the second press would make it three.
        QCOMPARE(boxes.size(), action == "pptixian" ? 2 : 1);
        if (action == "pptixian")
            checkConfirmBox(boxes[0], "12.80", "12345678901");
        // The old record is always there. A second row appears for a successful payout; a failed
        // one and the account change add none.
        QCOMPARE(list()->model()->rowCount(), action == "pptixian" && status == 200 ? 2 : 1);
        QVERIFY(button(pressed.constData())->isEnabled());
    }

    // The list reloaded while a payout request waits: the request ends first, and the reload,
    // sent after it, is applied when it answers: the list and the amount end as the service
    // has them, the request's own row included.
    void refreshDuringAPayoutRequest()
    {
        openWithAmount("old,1.00,1|12.80");
        edit2()->setText("12345678901");
        m_service->setDelay("pptixian", 300);
        // Set after the first load, so the page starts with 12.80 and the refresh brings the
        // service's newer state with 0.50.
        m_service->setReply("gettxlist", "2012-06-01,12.80,0|0.50");
        connect(m_service, &FakeService::requestReceived, this, [this](const FakeService::Request &r) {
            if (r.action == "pptixian")
                QTimer::singleShot(0, this, [this] { QTest::mouseClick(button("btnrefresh2"), Qt::LeftButton); });
        });
        click("Button2");
        QCOMPARE(m_service->count("pptixian"), 1);
        QCOMPARE(m_service->count("gettxlist"), 2);
        checkBoxAfterConfirm("12.80", "12345678901", MessageBox::Icon::Information, kSubmitted, "已经提交", false);
        const auto shown = rows();
        // The reload replaces the whole list: neither the old record nor the row added by the
        // request remains beside the service's one.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].mid(1), (QStringList{"12.80", "否"}));
        QCOMPARE(shown[0][0], QString("2012-06-01"));  // the service's row, not the one put in meanwhile
        QCOMPARE(m_form->payoutPage()->withdrawable(), QString("0.50"));
        QCOMPARE(label2()->text(), amountText("0.50"));
        QVERIFY(!panelShown());
        QVERIFY(button("btnrefresh2")->isEnabled());
    }

    // A payout request made while a list load waits: the load's answer, older than the
    // request's, must not put back the amount just requested, which would let it be requested
    // twice.
    void payoutRequestSupersedesAWaitingLoad()
    {
        openWithAmount("old,1.00,1|12.80");
        edit2()->setText("12345678901");
        m_service->setDelay("gettxlist", 300);
        // Connected after the first load, which would otherwise press the payout button too early.
        connect(m_service, &FakeService::requestReceived, this, [this](const FakeService::Request &r) {
            if (r.action == "gettxlist")
                QTimer::singleShot(0, this, [this] { QTest::mouseClick(button("Button2"), Qt::LeftButton); });
        });
        click("btnrefresh2");
        QCOMPARE(m_service->count("pptixian"), 1);
        // The waiting answer carries 12.80 again. It may be applied before the request ends, but
        // not after it, so "0" has to be what remains.
        QCOMPARE(m_form->payoutPage()->withdrawable(), QString("0"));
        QCOMPARE(label2()->text(), amountText("0"));
        // The load's answer came first; the request's row goes over it.
        QCOMPARE(rows().size(), 2);
        QCOMPARE(rows().first().mid(1), (QStringList{"12.80", "否"}));
        QCOMPARE(rows().last(), (QStringList{"old", "1.00", "已返"}));
        QVERIFY(!panelShown());
        // Drops the question and the success box of the first request, so that the next check sees
        // just the box of the new press.
        MessageBox::takeShown();
        click("Button2");
        checkOneBox(MessageBox::Icon::Information, kNoAmount, "无可提款金额", false);
        QCOMPARE(m_service->count("pptixian"), 1);
    }
};

KESTROVA_TEST_MAIN(TestPayout)
#include "test_payout.moc"
