#include "records/PayoutPage.h"
#include "ui_PayoutPage.h"

#include "core/Client.h"
#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"
#include "platform/PlainText.h"
#include "records/Export.h"
#include "records/ListLoad.h"
#include "records/RecordListModel.h"
#include "service/ReplyGrammar.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"
#include "service/TextUtil.h"

#include <QDateTime>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QScopeGuard>

namespace {
QString accountCaption() { return QStringLiteral("请填写您的财付通帐号"); }
QString submittedCaption() { return QStringLiteral("已经提交"); }

QString amountText(const QString &amount)
{
    return QStringLiteral("您当前可提款：") + PlainText::Cut(amount) + QStringLiteral("元，请输入您的财付通帐号：");
}

QString loadFailedText() { return QStringLiteral("您当前可提款：读取失败，请点击“刷新列表”重试"); }

QString loadingText() { return QStringLiteral("您当前可提款：正在读取…"); }

}

// Holds a button off while the request it started is outstanding, so a second press cannot
// send the request again; gives it back however the request ends (end(), or at the latest
// when it goes with a continuation that never ran), with its own caption when it showed
// another meanwhile.
class PayoutPage::ButtonBusy
{
public:
    explicit ButtonBusy(QAbstractButton *button)
        : m_button(button), m_wasEnabled(button->isEnabled()), m_caption(button->text())
    {
        m_button->setEnabled(false);
    }
    ~ButtonBusy() { end(); }
    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        if (m_button) {
            m_button->setText(m_caption);
            m_button->setEnabled(m_wasEnabled || m_enable);
        }
    }
    ButtonBusy(const ButtonBusy &) = delete;
    ButtonBusy &operator=(const ButtonBusy &) = delete;
    // The button is to be enabled at the end whatever it was before.
    void enableAtEnd() { m_enable = true; }
    // What the button reads until the end.
    void showCaption(const QString &caption)
    {
        if (m_button && !m_ended)
            m_button->setText(caption);
    }

private:
    QPointer<QAbstractButton> m_button;
    bool m_wasEnabled;
    QString m_caption;
    bool m_enable = false;
    bool m_ended = false;
};

bool IsPayoutAccount(const QString &account)
{
    // Any text with "@" is taken as a mail address as it stands.
    if (account.contains(QLatin1Char('@')))
        return true;
    // A QQ number: 5 to 11 ASCII digits, the first not 0. An 11-digit mobile number (1 and
    // ten digits) is one of these. Nothing is trimmed: a blank anywhere refuses the text.
    if (account.size() < 5 || account.size() > 11 || account.at(0) == QLatin1Char('0'))
        return false;
    for (const QChar c : account) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

PayoutPage::PayoutPage(Client *client, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::PayoutPage>()), m_client(client)
{
    ui->setupUi(this);
    PlainText::Apply(this);

    m_model = new RecordListModel({QStringLiteral("申请时间"), QStringLiteral("提现金额"), QStringLiteral("处理状态")},
                                  {{PayoutRecord::Time},
                                   RecordListModel::Column::Number(PayoutRecord::Amount),
                                   {PayoutRecord::Processed, true}},
                                  PayoutRecord::FieldCount, this);
    // The whole list in one view, scrolled: its rows a line of text high.
    RecordListModel::showInView(ui->ListView2, m_model, {350, 80, 80}, false);
    // The list comes in one reply, so the rows shown are the whole list.
    Export::AddExportMenu(ui->ListView2, QStringLiteral("提现记录"), [this](const Export::TableDone &done) {
        Sheet::Table table;
        const QStringList titles = m_model->titles();
        const QList<Sheet::CellType> types{Sheet::CellType::Text, Sheet::CellType::Number, Sheet::CellType::Text};
        for (qsizetype c = 0; c < titles.size(); ++c)
            table.columns.append({titles.at(c), types.value(c, Sheet::CellType::Text)});
        table.rows = m_model->rows();
        done(std::move(table));
    });
    m_load = std::make_unique<ListLoad>(m_client, ui->Panel2, QList<QWidget *>{ui->btnrefresh2});
    ui->Panel2->raise();

    m_amountBeforeLoad = ui->Label2->text();
    // With the records behind the login, the last buyer's list goes with the logout.
    connect(m_client, &Client::signedOut, this, [this] {
        if (m_client->state().loginsee == QLatin1String("1"))
            EmptyList();
    });

    ui->Edit2->installEventFilter(this);
    connect(ui->btnrefresh2, &QPushButton::clicked, this, &PayoutPage::btnrefresh2Click);
    connect(ui->Button2, &QPushButton::clicked, this, &PayoutPage::Button2Click);
    // Enter in the account box presses the button (nothing while it is off).
    connect(ui->Edit2, &QLineEdit::returnPressed, ui->Button2, &QPushButton::click);
    connect(ui->Button4, &QPushButton::clicked, this, &PayoutPage::Button4Click);
}

PayoutPage::~PayoutPage() = default;

bool PayoutPage::eventFilter(QObject *watched, QEvent *event)
{
    // The focus leaving the box for another control of the window; the window losing the
    // activation or a context menu opening over the box is no exit.
    if (watched == ui->Edit2 && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            Guarded([this] { Edit2Exit(); });
    }
    return QWidget::eventFilter(watched, event);
}

void PayoutPage::SetAccountText(const QString &text)
{
    ui->Edit2->setText(text);
}

void PayoutPage::Edit2Exit()
{
    m_client->state().alipay = ui->Edit2->text();
}

void PayoutPage::EmptyList()
{
    m_load->supersede();
    m_model->clear();
    m_loaded = false;
    m_withdrawable.clear();
    ++m_emptied;
    ui->Label2->setText(m_amountBeforeLoad);
    if (!m_button4Busy)
        ui->Button4->setEnabled(false);
}

void PayoutPage::btnrefresh2Click()
{
    Guarded([this] { LoadWithdrawalList(); });
}

void PayoutPage::LoadWithdrawalList()
{
    ClientState &state = m_client->state();
    m_model->clear();
    // No amount while the answer is on its way: the one shown may be old, and "0元" would be
    // read as nothing to withdraw.
    const QString before = ui->Label2->text() == loadingText() ? loadFailedText() : ui->Label2->text();
    ui->Label2->setText(loadingText());
    // A load superseded (by a later load, a payout request) never comes back here: whatever
    // took over sets the text.
    m_load->fetch(Protocol::payoutListUrl(m_client->config().serviceBase, state.rndcode),
                  [this, before](const ListLoad::Result &result) {
                      if (result.outcome == ListLoad::Outcome::Failed) {
                          // No amount the service did not send.
                          ui->Label2->setText(loadFailedText());
                          return;
                      }
                      showList(result.reply, before);
                  });
}

void PayoutPage::showList(const QString &reply, const QString &before)
{
    QString last;
    {
        // A malformed list changes no amount: the text from before the load stays (the failure
        // text when that was another load's).
        auto keepAmount = qScopeGuard([&] { ui->Label2->setText(before); });
        last = m_model->setRowsFromReply(reply);
        keepAmount.dismiss();
    }
    if (m_model->rowCount() > 0)
        enableButton4();
    m_loaded = true;
    m_withdrawable = last;
    ui->Label2->setText(amountText(m_withdrawable));
}

void PayoutPage::Button2Click()
{
    Guarded([this] {
        ClientState &state = m_client->state();
        const QString account = ui->Edit2->text();
        if (account.isEmpty()) {
            MessageBox::information(nullptr, QStringLiteral("请填写您的财付通帐号，返款将直接打入"), accountCaption());
            return;
        }
        if (!IsPayoutAccount(account)) {
            MessageBox::warning(window(), QStringLiteral("您填写的财付通帐号不正确！财付通帐号为您的QQ号"),
                                QStringLiteral("财付通帐号错误"));
            return;
        }
        if (m_withdrawable.isEmpty() || m_withdrawable == QLatin1String("0")) {
            MessageBox::information(nullptr, QStringLiteral("您当前可提款金额为0元，需通过本软件购买拍拍商品后才可返款！"),
                                    QStringLiteral("无可提款金额"));
            return;
        }
        // The amount asked for is the one withdrawable now: a list load that ends while the
        // request waits may change the field.
        const QString amount = m_withdrawable;
        // Off from the question until the request has ended and its box is closed.
        auto busy = std::make_shared<ButtonBusy>(ui->Button2);
        // The whole amount goes at once, to whatever the box holds: asked once before it does.
        if (!MessageBox::ask(window(),
                             QStringLiteral("确认将 %1 元提取到财付通帐号 %2？").arg(amount, account),
                             QStringLiteral("申请提取返款")))
            return;
        // A list that changed the amount while the question was open asks nothing: the buyer
        // agreed to the amount the question named.
        if (m_withdrawable != amount)
            return;
        busy->showCaption(QStringLiteral("正在提交…"));
        const FetchHandle loadBefore = m_load->current();
        const int emptiedBefore = m_emptied;
        m_client->http().FetchCommand(
            Protocol::payoutRequestUrl(m_client->config().serviceBase, account, state.rndcode), this,
            [this, amount, busy, loadBefore, emptiedBefore](const FetchReply &reply) {
                const auto release = qScopeGuard([&busy] { busy->end(); });
                Guarded([&] { payoutRequested(reply, amount, loadBefore, emptiedBefore); });
            });
    });
}

void PayoutPage::payoutRequested(const FetchReply &reply, const QString &amount, const FetchHandle &loadBefore,
                                 int emptiedBefore)
{
    if (!reply.ok) {
        MessageBox::warning(window(), NetworkFailureMessage(), NetworkFailureCaption());
        return;
    }
    // A page emptied meanwhile (a logout) stays empty until it is read again behind the login;
    // the buyer is still told that the request went.
    if (emptiedBefore == m_emptied) {
        // The service's answer carries nothing the client reads.
        ui->Label2->setText(amountText(QStringLiteral("0")));
        const QString when = RequestTimeText(QDateTime::currentDateTime());
        m_model->insertFirstRow({when, amount, QStringLiteral("否")});
        m_withdrawable = QStringLiteral("0");
        // A list load asked for before the request and still waiting would put back the amount
        // just requested and let it be requested twice: the request supersedes it. One asked
        // for while the request waited went out after it, so its answer is the service's list
        // with the request in it: that load stands, and its answer makes the list as the
        // service has it.
        const FetchHandle load = m_load->current();
        if (!load.pending() || load.sameCall(loadBefore))
            m_load->supersede();
        enableButton4();
    }
    MessageBox::information(nullptr, QStringLiteral("您的申请提款已经提交，系统将在1天内打入您的财付通帐号，请注意查收！"),
                            submittedCaption());
}

void PayoutPage::enableButton4()
{
    // While its own request is outstanding the button stays off and is enabled at its end.
    if (m_button4Busy)
        m_button4Busy->enableAtEnd();
    else
        ui->Button4->setEnabled(true);
}

void PayoutPage::Button4Click()
{
    Guarded([this] {
        const QString account = ui->Edit2->text();
        if (account.isEmpty()) {
            MessageBox::information(nullptr, QStringLiteral("请填写您要修改的财付通帐号"), accountCaption());
            return;
        }
        // Off until the request has ended and its box is closed.
        auto busy = std::make_shared<ButtonBusy>(ui->Button4);
        m_button4Busy = busy.get();
        m_client->http().FetchCommand(
            Protocol::changePayoutAccountUrl(m_client->config().serviceBase, account, m_client->state().rndcode), this,
            [this, busy](const FetchReply &reply) {
                const auto release = qScopeGuard([this, &busy] {
                    if (m_button4Busy == busy.get())
                        m_button4Busy = nullptr;
                    busy->end();
                });
                Guarded([&] {
                    if (!reply.ok) {
                        MessageBox::warning(window(), NetworkFailureMessage(), NetworkFailureCaption());
                        return;
                    }
                    MessageBox::information(nullptr, QStringLiteral("您已成功修改了财付通帐号，系统将打款到您新的财付通帐号中！"),
                                            submittedCaption());
                });
            });
    });
}

QString PayoutPage::RequestTimeText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
