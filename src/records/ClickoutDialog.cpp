#include "records/ClickoutDialog.h"

#include "core/Client.h"
#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"
#include "platform/PlainText.h"
#include "records/CsvExport.h"
#include "service/TextUtil.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int kMaxPages = 10;

QStringList Titles()
{
    return {QStringLiteral("时间"), QStringLiteral("宝贝"), QStringLiteral("价格"), QStringLiteral("预计返利"),
            QStringLiteral("状态")};
}

QString KindText(const Clickout &c)
{
    if (c.kind == QLatin1String("search"))
        return QStringLiteral("（搜索结果）");
    if (c.kind == QLatin1String("mall"))
        return QStringLiteral("（商城）") + c.address;
    return c.itemName;
}
} // namespace

ClickoutDialog::ClickoutDialog(Client *client, QWidget *parent)
    : QDialog(parent), m_client(client)
{
    setObjectName(QStringLiteral("ClickoutDialog"));
    setWindowTitle(QStringLiteral("我的购买记录"));
    resize(640, 400);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("ClickoutList"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setHeaderLabels(Titles());
    m_list->header()->resizeSection(0, 140);
    m_list->header()->resizeSection(1, 250);
    m_list->header()->resizeSection(2, 70);
    m_list->header()->resizeSection(3, 70);

    m_progressText = new QLabel(this);
    m_progressText->setObjectName(QStringLiteral("ClickoutProgressText"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ClickoutProgress"));
    m_progress->setMaximumWidth(160);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("ClickoutCancel"));
    m_copy = new QPushButton(QStringLiteral("复制申请信息"), this);
    m_copy->setObjectName(QStringLiteral("ClickoutCopy"));
    m_export = new QPushButton(QStringLiteral("导出CSV"), this);
    m_export->setObjectName(QStringLiteral("ClickoutExport"));
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("ClickoutClose"));

    auto *progressRow = new QHBoxLayout;
    progressRow->addWidget(m_progressText, 1);
    progressRow->addWidget(m_progress);
    progressRow->addWidget(m_cancel);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_copy);
    buttons->addWidget(m_export);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(progressRow);
    layout->addLayout(buttons);
    PlainText::Apply(this);

    connect(m_cancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });
    connect(m_copy, &QPushButton::clicked, this, [this] { Guarded([this] { CopyClaim(); }); });
    connect(m_export, &QPushButton::clicked, this, [this] { Guarded([this] { ExportCsv(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this] {
        const int row = m_list->currentItem() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : -1;
        m_copy->setEnabled(row >= 0 && m_clickouts.at(row).kind == QLatin1String("item"));
    });

    m_clickouts = m_client->clickoutLog().all();
    m_states = QList<ClickoutReport::State>(m_clickouts.size(), ClickoutReport::State::NotAnItem);
    for (const Clickout &c : m_clickouts) {
        auto *item = new QTreeWidgetItem(m_list);
        item->setText(0, ClickoutReport::LocalTimeText(c.openedAt));
        item->setText(1, PlainText::Cut(KindText(c)));
        item->setText(2, c.price.isEmpty() ? QString() : PlainText::Cut(c.price) + QStringLiteral("元"));
        item->setText(3, c.rebateAmount.isEmpty() ? QString() : PlainText::Cut(c.rebateAmount) + QStringLiteral("元"));
        item->setToolTip(1, PlainText::Cut(c.kind == QLatin1String("item") ? c.itemAddress : c.address));
    }
    m_copy->setEnabled(false);
    m_export->setEnabled(!m_clickouts.isEmpty());
    m_cancel->setEnabled(false);
    m_progress->setRange(0, kMaxPages);
    m_progress->setValue(0);
    m_progressText->setText(m_clickouts.isEmpty() ? QStringLiteral("还没有通过本软件打开过返利链接。") : QString());
}

void ClickoutDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_started && !m_clickouts.isEmpty()) {
        m_started = true;
        QTimer::singleShot(0, this, [this] { Guarded([this] { Reconcile(); }); });
    }
}

void ClickoutDialog::Reconcile()
{
    const auto done = qScopeGuard([this] {
        m_ended = true;
        emit reconciled();
    });
    m_cancel->setEnabled(true);
    QSet<QString> names;
    bool complete = false;
    try {
        names = ClickoutReport::PurchasedNames(
            m_client->http(), m_client->config().serviceBase, m_client->state().rndcode, kMaxPages,
            [this](int page, int pages) {
                if (m_cancelled)
                    return false;
                m_progress->setRange(0, pages);
                m_progress->setValue(page - 1);
                m_progressText->setText(QStringLiteral("正在核对购买记录：第%1页，共%2页…").arg(page).arg(pages));
                return true;
            });
        complete = !m_cancelled;
    } catch (const std::exception &) {
        m_cancel->setEnabled(false);
        m_progressText->setText(QStringLiteral("核对失败，状态未更新。"));
        MessageBox::warning(this, NetworkFailureMessage(), NetworkFailureCaption());
        return;
    }
    m_cancel->setEnabled(false);
    if (!complete) {
        m_progressText->setText(QStringLiteral("已取消核对，状态未更新。"));
        return;
    }
    m_progress->setValue(m_progress->maximum());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (qsizetype i = 0; i < m_clickouts.size(); ++i)
        m_states[i] = ClickoutReport::Reconcile(m_clickouts.at(i), names, now);
    m_checked = true;
    m_progressText->setText(QStringLiteral("已与服务端的购买记录核对。"));
    showStates();
}

void ClickoutDialog::showStates()
{
    for (qsizetype i = 0; i < m_clickouts.size(); ++i)
        m_list->topLevelItem(int(i))->setText(4, ClickoutReport::StateText(m_states.at(i)));
}

void ClickoutDialog::CopyClaim()
{
    QTreeWidgetItem *item = m_list->currentItem();
    if (!item)
        return;
    const Clickout &c = m_clickouts.at(m_list->indexOfTopLevelItem(item));
    QApplication::clipboard()->setText(ClickoutReport::ClaimText(c));
    m_progressText->setText(QStringLiteral("申请信息已复制，可粘贴到客服的漏单申请中。"));
}

QList<QStringList> ClickoutDialog::rows() const
{
    QList<QStringList> out;
    for (qsizetype i = 0; i < m_clickouts.size(); ++i) {
        const Clickout &c = m_clickouts.at(i);
        out << QStringList{ClickoutReport::LocalTimeText(c.openedAt), c.kind, c.itemName, c.itemAddress, c.price,
                           c.rebateRate, c.rebateAmount, c.address, c.clientCode,
                           m_checked ? ClickoutReport::StateText(m_states.at(i)) : QString()};
    }
    return out;
}

void ClickoutDialog::ExportCsv()
{
    const QStringList titles{QStringLiteral("时间"),     QStringLiteral("类型"),     QStringLiteral("宝贝名称"),
                             QStringLiteral("宝贝地址"), QStringLiteral("价格"),     QStringLiteral("返利比例"),
                             QStringLiteral("预计返利"), QStringLiteral("打开的地址"), QStringLiteral("客户端编号"),
                             QStringLiteral("状态")};
    if (CsvExport::Save(this, QStringLiteral("我的购买记录.csv"), titles, rows()))
        m_progressText->setText(QStringLiteral("已导出。"));
}
