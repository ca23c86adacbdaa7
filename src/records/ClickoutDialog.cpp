#include "records/ClickoutDialog.h"

#include "core/Client.h"
#include "core/Sheet.h"
#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"
#include "platform/PlainText.h"
#include "records/Export.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"
#include "service/TextUtil.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

using ClickoutReport::State;

namespace {

enum Column { TimeColumn, ItemColumn, PriceColumn, RebateColumn, OrderColumn, StateColumn };

QString ItemText(const Clickout &c)
{
    if (c.kind == QLatin1String("search"))
        return QStringLiteral("（搜索结果）");
    if (c.kind == QLatin1String("mall")) {
        const QString offer = QStringList{c.shop, c.itemName}.join(QLatin1Char(' ')).trimmed();
        return QStringLiteral("（商城）") + (offer.isEmpty() ? c.address : offer);
    }
    return c.itemName;
}

QString KindText(const Clickout &c)
{
    if (c.kind == QLatin1String("search"))
        return QStringLiteral("搜索");
    if (c.kind == QLatin1String("mall"))
        return QStringLiteral("商城");
    return QStringLiteral("宝贝");
}

QString Yuan(const QString &amount)
{
    return amount.trimmed().isEmpty() ? QString() : PlainText::Cut(amount.trimmed()) + QStringLiteral("元");
}

} // namespace

ClickoutDialog::ClickoutDialog(Client *client, QWidget *parent)
    : QDialog(parent), m_client(client)
{
    setObjectName(QStringLiteral("ClickoutDialog"));
    setWindowTitle(QStringLiteral("我的购买记录"));
    resize(780, 440);

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("ClickoutNotice"));
    m_notice->setWordWrap(true);
    m_notice->setStyleSheet(QStringLiteral("color: #c00000"));
    m_notice->hide();

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("ClickoutList"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setHeaderLabels({QStringLiteral("时间"), QStringLiteral("宝贝"), QStringLiteral("价格"),
                             QStringLiteral("预计返利"), QStringLiteral("订单编号"), QStringLiteral("状态")});
    m_list->header()->resizeSection(TimeColumn, 140);
    m_list->header()->resizeSection(ItemColumn, 250);
    m_list->header()->resizeSection(PriceColumn, 70);
    m_list->header()->resizeSection(RebateColumn, 70);
    m_list->header()->resizeSection(OrderColumn, 120);

    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("ClickoutHint"));
    m_hint->setWordWrap(true);

    m_progressText = new QLabel(this);
    m_progressText->setObjectName(QStringLiteral("ClickoutProgressText"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ClickoutProgress"));
    m_progress->setMaximumWidth(160);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("ClickoutCancel"));
    m_recheck = new QPushButton(QStringLiteral("重新核对"), this);
    m_recheck->setObjectName(QStringLiteral("ClickoutRecheck"));
    m_recheck->setEnabled(false);
    m_order = new QPushButton(QStringLiteral("填写订单…"), this);
    m_order->setObjectName(QStringLiteral("ClickoutOrder"));
    m_notBought = new QPushButton(QStringLiteral("标记为未购买"), this);
    m_notBought->setObjectName(QStringLiteral("ClickoutNotBought"));
    m_copy = new QPushButton(QStringLiteral("复制申请信息"), this);
    m_copy->setObjectName(QStringLiteral("ClickoutCopy"));
    m_export = new QPushButton(QStringLiteral("导出…"), this);
    m_export->setObjectName(QStringLiteral("ClickoutExport"));
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("ClickoutClose"));

    auto *progressRow = new QHBoxLayout;
    progressRow->addWidget(m_progressText, 1);
    progressRow->addWidget(m_progress);
    progressRow->addWidget(m_cancel);
    progressRow->addWidget(m_recheck);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_order);
    buttons->addWidget(m_notBought);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_export);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_notice);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_hint);
    layout->addLayout(progressRow);
    layout->addLayout(buttons);
    PlainText::Apply(this);

    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    connect(m_recheck, &QPushButton::clicked, this, [this] {
        // Another check from the start, after one that failed, was cancelled or is old.
        if (!m_ended)
            return;
        m_cancelled = false;
        m_ended = false;
        Guarded([this] { Reconcile(); });
    });
    connect(m_order, &QPushButton::clicked, this, [this] { Guarded([this] { EditOrder(); }); });
    connect(m_notBought, &QPushButton::clicked, this, [this] { Guarded([this] { ToggleNotBought(); }); });
    connect(m_copy, &QPushButton::clicked, this, [this] { Guarded([this] { CopyClaim(); }); });
    connect(m_export, &QPushButton::clicked, this, [this] { Guarded([this] { ExportRecord(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });

    ClickoutLog &log = m_client->clickoutLog();
    m_clickouts = log.all();
    // Before the check, only what the record itself knows: marked rows and rows that cannot
    // be checked; the rest is "未核对".
    m_states = ClickoutReport::Reconcile(m_clickouts, {}, QDateTime::currentDateTimeUtc());
    for (int i = 0; i < m_clickouts.size(); ++i) {
        new QTreeWidgetItem(m_list);
        showRow(i);
    }
    QStringList notice;
    const QString movedAside = log.takeMovedAsideNotice(ClickoutLog::Place::Dialog);
    if (!movedAside.isEmpty())
        notice << movedAside;
    // A record that cannot be read is said so, never shown as an empty one.
    if (!log.lastError().isEmpty())
        notice << log.lastError();
    if (!notice.isEmpty()) {
        m_notice->setText(notice.join(QLatin1Char('\n')));
        m_notice->show();
    }
    m_cancel->setEnabled(false);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    if (m_clickouts.isEmpty() && log.lastError().isEmpty())
        m_progressText->setText(QStringLiteral("还没有通过本软件打开过返利链接。"));
    updateButtons();
}

void ClickoutDialog::showRow(int row)
{
    const Clickout &c = m_clickouts.at(row);
    QTreeWidgetItem *item = m_list->topLevelItem(row);
    item->setText(TimeColumn, ClickoutReport::LocalTimeText(c.openedAt));
    item->setToolTip(TimeColumn, ClickoutReport::LocalTimeWithZone(c.openedAt));
    item->setText(ItemColumn, PlainText::Cut(ItemText(c)));
    item->setToolTip(ItemColumn, PlainText::Cut(ItemText(c) + QLatin1Char('\n')
                                                    + (c.kind == QLatin1String("item") ? c.itemAddress : c.address),
                                                PlainText::kBoxLimit));
    item->setText(PriceColumn, Yuan(c.price));
    item->setText(RebateColumn, Yuan(c.rebateAmount));
    item->setText(OrderColumn, PlainText::Cut(c.orderNumber));
    item->setToolTip(OrderColumn, PlainText::Cut(c.orderNumber));
    item->setText(StateColumn, ClickoutReport::StateText(m_states.at(row)));
    // The states that ask something of the buyer stand out; found purchases read as settled.
    const State state = m_states.at(row);
    item->setForeground(StateColumn, state == State::PossiblyMissed ? QBrush(QColor(0xc0, 0x00, 0x00))
                                     : state == State::Rebated || state == State::Credited
                                         ? QBrush(QColor(0x00, 0x70, 0x20))
                                         : QBrush());
    item->setToolTip(StateColumn, ClickoutReport::StateHint(m_states.at(row)));
}

void ClickoutDialog::showStates()
{
    for (int i = 0; i < m_clickouts.size(); ++i)
        showRow(i);
    updateButtons();
}

int ClickoutDialog::currentRow() const
{
    return m_list->currentItem() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : -1;
}

void ClickoutDialog::updateButtons()
{
    const int row = currentRow();
    const bool any = row >= 0;
    const Clickout *c = any ? &m_clickouts.at(row) : nullptr;
    m_order->setEnabled(any && c->kind != QLatin1String("search"));
    m_notBought->setEnabled(any);
    m_notBought->setText(any && c->notBought ? QStringLiteral("取消未购买标记") : QStringLiteral("标记为未购买"));
    m_copy->setEnabled(any && ClickoutReport::ClaimOffered(*c, m_states.at(row)));
    m_export->setEnabled(!m_clickouts.isEmpty());
    m_hint->setText(any ? ClickoutReport::StateHint(m_states.at(row)) : QString());
}

void ClickoutDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_started && !m_clickouts.isEmpty()) {
        m_started = true;
        QTimer::singleShot(0, this, [this] { Guarded([this] { Reconcile(); }); });
    }
}

void ClickoutDialog::cancel()
{
    if (!m_started || m_ended || m_cancelled)
        return;
    // Said at once; the request on the wire is let finish and its answer dropped.
    m_cancelled = true;
    m_cancel->setEnabled(false);
    m_progressText->setText(QStringLiteral("已取消核对，状态未更新。"));
}

void ClickoutDialog::done(int result)
{
    // A closed dialog starts no further request.
    cancel();
    QDialog::done(result);
}

void ClickoutDialog::Reconcile()
{
    const auto ended = qScopeGuard([this] {
        m_ended = true;
        m_cancel->setEnabled(false);
        m_recheck->setEnabled(!m_clickouts.isEmpty());
        emit reconciled();
    });
    if (m_cancelled)
        return;
    m_cancel->setEnabled(true);
    m_recheck->setEnabled(false);
    const QString base = m_client->config().serviceBase;
    const QList<ClickoutReport::ListNeed> needs = ClickoutReport::ListsNeeded(m_clickouts);
    QHash<QString, ClickoutReport::CodeLists> lists;
    bool truncated = false;
    try {
        for (const ClickoutReport::ListNeed &need : needs) {
            ClickoutReport::CodeLists &read = lists[need.code];
            for (const bool mall : {false, true}) {
                if (!(mall ? need.mall : need.paipai))
                    continue;
                const QString what = (mall ? QStringLiteral("商城购买记录") : QStringLiteral("拍拍购买记录"))
                    + (needs.size() > 1 ? QStringLiteral("（客户端编号 %1）").arg(need.code) : QString());
                QList<QStringList> records;
                const bool complete = ClickoutReport::ReadList(
                    m_client->http(),
                    [&base, &need, mall](int page) {
                        return mall ? Protocol::mallPurchaseListUrl(base, need.code, page)
                                    : Protocol::purchaseListUrl(base, need.code, page);
                    },
                    kMaxPages,
                    [this, &what](int page, int pages) {
                        if (m_cancelled)
                            return false;
                        m_progress->setRange(0, qMin(pages, kMaxPages));
                        m_progress->setValue(page - 1);
                        m_progressText->setText(QStringLiteral("正在核对%1：第%2页，共%3页…").arg(what).arg(page).arg(pages));
                        return true;
                    },
                    &records);
                if (m_cancelled)
                    return;
                truncated = truncated || !complete;
                if (mall) {
                    read.mallRead = true;
                    read.mallComplete = complete;
                    read.mall = ClickoutReport::MallPurchases(records);
                } else {
                    read.paipaiRead = true;
                    read.paipaiComplete = complete;
                    read.paipai = ClickoutReport::PaipaiPurchases(records);
                }
            }
        }
    } catch (const std::exception &) {
        if (m_cancelled)
            return;  // the buyer left; nothing more to say
        m_cancel->setEnabled(false);
        m_progressText->setText(QStringLiteral("核对失败，状态未更新。"));
        MessageBox::warning(this, NetworkFailureMessage(), NetworkFailureCaption());
        return;
    }
    m_lists = lists;
    m_checked = true;
    m_states = ClickoutReport::Reconcile(m_clickouts, m_lists, QDateTime::currentDateTimeUtc());
    m_progress->setValue(m_progress->maximum());
    m_progressText->setText(truncated ? QStringLiteral("购买记录超过%1页，只核对了前%1页；没有核对到的点击标为“未核对”。").arg(kMaxPages)
                                      : QStringLiteral("已与服务端的购买记录核对。"));
    showStates();
}

void ClickoutDialog::CopyClaim()
{
    const int row = currentRow();
    if (row < 0 || !ClickoutReport::ClaimOffered(m_clickouts.at(row), m_states.at(row)))
        return;
    const ClientState &state = m_client->state();
    QApplication::clipboard()->setText(
        ClickoutReport::ClaimText(m_clickouts.at(row), m_states.at(row), state.loggedIn ? state.userName : QString()));
    m_progressText->setText(QStringLiteral("申请信息已复制，可粘贴到客服的漏单申请中。"));
}

void ClickoutDialog::EditOrder()
{
    const int row = currentRow();
    if (row < 0)
        return;
    Clickout &c = m_clickouts[row];
    QDialog form(this);
    form.setObjectName(QStringLiteral("ClickoutOrderDialog"));
    form.setWindowTitle(QStringLiteral("填写订单"));
    auto *order = new QLineEdit(c.orderNumber, &form);
    order->setObjectName(QStringLiteral("OrderNumber"));
    auto *amount = new QLineEdit(c.amountPaid, &form);
    amount->setObjectName(QStringLiteral("AmountPaid"));
    amount->setPlaceholderText(QStringLiteral("例如 59.90"));
    auto *when = new QLineEdit(c.purchasedAt, &form);
    when->setObjectName(QStringLiteral("PurchasedAt"));
    when->setPlaceholderText(QStringLiteral("例如 2026-12-16 20:15"));
    for (QLineEdit *edit : {order, amount, when})
        edit->setMaxLength(200);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &form);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("保存"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    auto *fields = new QFormLayout(&form);
    fields->addRow(QStringLiteral("订单编号："), order);
    fields->addRow(QStringLiteral("实付金额（元）："), amount);
    fields->addRow(QStringLiteral("购买时间："), when);
    fields->addRow(buttons);
    form.resize(380, form.sizeHint().height());
    connect(buttons, &QDialogButtonBox::rejected, &form, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, &form, [&form, amount] {
        qint64 cents = 0;
        if (!amount->text().trimmed().isEmpty() && !ClickoutReport::ParseCents(amount->text(), &cents)) {
            MessageBox::warning(&form, QStringLiteral("实付金额请填写数字，例如 59.90"), QStringLiteral("提示信息"));
            amount->setFocus();
            return;
        }
        form.accept();
    });
    if (form.exec() != QDialog::Accepted)
        return;
    QString paid = amount->text().trimmed();
    if (paid.endsWith(QStringLiteral("元")))
        paid.chop(1);
    const QString number = order->text().trimmed(), at = when->text().trimmed();
    if (!m_client->clickoutLog().setOrder(c.id, number, paid.trimmed(), at)) {
        MessageBox::warning(this, m_client->clickoutLog().lastError(), QStringLiteral("提示信息"));
        return;
    }
    c.orderNumber = number;
    c.amountPaid = paid.trimmed();
    c.purchasedAt = at;
    showRow(row);
    updateButtons();
}

void ClickoutDialog::ToggleNotBought()
{
    const int row = currentRow();
    if (row < 0)
        return;
    Clickout &c = m_clickouts[row];
    if (!m_client->clickoutLog().setNotBought(c.id, !c.notBought)) {
        MessageBox::warning(this, m_client->clickoutLog().lastError(), QStringLiteral("提示信息"));
        return;
    }
    c.notBought = !c.notBought;
    // A marked row frees the purchase it held for another click, and the reverse: the states
    // are worked out again from the lists the check read (none before a check).
    m_states = ClickoutReport::Reconcile(m_clickouts, m_checked ? m_lists : QHash<QString, ClickoutReport::CodeLists>(),
                                         QDateTime::currentDateTimeUtc());
    showStates();
}

void ClickoutDialog::ExportRecord()
{
    using Sheet::CellType;
    Sheet::Table table;
    table.columns = {{QStringLiteral("时间"), CellType::Text},       {QStringLiteral("类型"), CellType::Text},
                     {QStringLiteral("宝贝/商品"), CellType::Text},  {QStringLiteral("商城"), CellType::Text},
                     {QStringLiteral("宝贝地址"), CellType::Text},   {QStringLiteral("价格"), CellType::Number},
                     {QStringLiteral("返利比例"), CellType::Number}, {QStringLiteral("预计返利"), CellType::Number},
                     {QStringLiteral("打开的地址"), CellType::Text}, {QStringLiteral("客户端编号"), CellType::Text},
                     {QStringLiteral("订单编号"), CellType::Text},   {QStringLiteral("实付金额"), CellType::Number},
                     {QStringLiteral("购买时间"), CellType::Text},   {QStringLiteral("状态"), CellType::Text}};
    for (int i = 0; i < m_clickouts.size(); ++i) {
        const Clickout &c = m_clickouts.at(i);
        table.rows << QStringList{ClickoutReport::LocalTimeWithZone(c.openedAt), KindText(c), c.itemName, c.shop,
                                  c.itemAddress, c.price, c.rebateRate, c.rebateAmount, c.address, c.clientCode,
                                  c.orderNumber, c.amountPaid, c.purchasedAt,
                                  ClickoutReport::StateText(m_states.at(i))};
    }
    if (Export::Save(this, QStringLiteral("我的购买记录"), table))
        m_progressText->setText(QStringLiteral("已导出。"));
}
