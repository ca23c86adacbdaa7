#include "records/PayoutPage.h"
#include "ui_PayoutPage.h"

#include "app/Unit1.h"
#include "platform/HandlerGuard.h"
#include "platform/LocalText.h"
#include "platform/MessageBox.h"
#include "records/ListLoad.h"
#include "records/RecordListModel.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"
#include "service/TextUtil.h"

#include <QDateTime>
#include <QFocusEvent>
#include <QLocale>
#include <QRegularExpression>

namespace {
QString accountCaption() { return QStringLiteral("请填写您的财付通帐号"); }
QString submittedCaption() { return QStringLiteral("已经提交"); }

QString amountText(const QString &amount)
{
    return QStringLiteral("您当前可提款：") + amount + QStringLiteral("元，请输入您的财付通帐号：");
}
}

PayoutPage::PayoutPage(TForm1 *form, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::PayoutPage>()), m_form(form)
{
    ui->setupUi(this);

    m_model = new RecordListModel({QStringLiteral("申请时间"), QStringLiteral("提现金额"), QStringLiteral("处理状态")},
                                  {{0}, {1}, {2, true}}, this);
    RecordListModel::showInView(ui->ListView2, m_model, {350, 80, 80});
    m_load = std::make_unique<ListLoad>(m_form, ui->Panel2);
    ui->Panel2->raise();

    ui->Edit2->installEventFilter(this);
    connect(ui->btnrefresh2, &QPushButton::clicked, this, &PayoutPage::btnrefresh2Click);
    connect(ui->Button2, &QPushButton::clicked, this, &PayoutPage::Button2Click);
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
    m_form->state().alipay = ui->Edit2->text();
}

void PayoutPage::btnrefresh2Click()
{
    Guarded([this] { LoadWithdrawalList(); });
}

void PayoutPage::LoadWithdrawalList()
{
    ClientState &state = m_form->state();
    m_model->clear();
    const std::optional<QString> reply
        = m_load->fetch(Protocol::payoutListUrl(m_form->config().serviceBase, state.rndcode));
    if (!reply)
        return;

    const QString last = m_model->setRowsFromReply(*reply);
    if (m_model->rowCount() > 0)
        ui->Button4->setEnabled(true);
    state.withdrawalsLoaded = true;
    state.withdrawable = last;
    ui->Label2->setText(amountText(state.withdrawable));
}

void PayoutPage::Button2Click()
{
    Guarded([this] {
        ClientState &state = m_form->state();
        const QString account = ui->Edit2->text();
        if (account.isEmpty()) {
            MessageBox::information(nullptr, QStringLiteral("请填写您的财付通帐号，返款将直接打入"), accountCaption());
            return;
        }
        // A QQ number has 11 places here; an address with "@" is taken as it stands. The
        // length counts code-page bytes, a double-byte character as two; nothing is trimmed.
        if (!account.contains(QLatin1Char('@')) && LocalText::byteLength(account) != 11) {
            MessageBox::warning(m_form, QStringLiteral("您填写的财付通帐号不正确！财付通帐号为您的QQ号"),
                                QStringLiteral("财付通帐号错误"));
            return;
        }
        if (state.withdrawable.isEmpty() || state.withdrawable == QLatin1String("0")) {
            MessageBox::information(nullptr, QStringLiteral("您当前可提款金额为0元，需通过本软件购买拍拍商品后才可返款！"),
                                    QStringLiteral("无可提款金额"));
            return;
        }
        try {
            m_form->http().FetchText(Protocol::payoutRequestUrl(m_form->config().serviceBase, account, state.rndcode));
        } catch (const std::exception &) {
            MessageBox::warning(m_form, NetworkFailureMessage(), NetworkFailureCaption());
            return;
        }
        // The service's answer carries nothing the client reads.
        ui->Label2->setText(amountText(QStringLiteral("0")));
        const QString when = RequestTimeText(QDateTime::currentDateTime());
        m_model->insertFirstRow({when, state.withdrawable, QStringLiteral("否")});
        state.withdrawable = QStringLiteral("0");
        // A list load still waiting would put back the amount just requested and let it be
        // requested twice: the request supersedes it.
        m_load->supersede();
        ui->Button4->setEnabled(true);
        MessageBox::information(nullptr, QStringLiteral("您的申请提款已经提交，系统将在1天内打入您的财付通帐号，请注意查收！"),
                                submittedCaption());
    });
}

void PayoutPage::Button4Click()
{
    Guarded([this] {
        const QString account = ui->Edit2->text();
        if (account.isEmpty()) {
            MessageBox::information(nullptr, QStringLiteral("请填写您要修改的财付通帐号"), accountCaption());
            return;
        }
        try {
            m_form->http().FetchText(
                Protocol::changePayoutAccountUrl(m_form->config().serviceBase, account, m_form->state().rndcode));
        } catch (const std::exception &) {
            MessageBox::warning(m_form, NetworkFailureMessage(), NetworkFailureCaption());
            return;
        }
        MessageBox::information(nullptr, QStringLiteral("您已成功修改了财付通帐号，系统将打款到您新的财付通帐号中！"),
                                submittedCaption());
    });
}

QString PayoutPage::RequestTimeText(const QDateTime &when)
{
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QRegularExpression(QStringLiteral("\\[?\\bt+\\b\\]?")));
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(when.time(), timeFormat.trimmed());
}
