#include "records/ClickoutDialog.h"
#include "ui_ClickoutDialog.h"
#include "ui_ClickoutOrderDialog.h"

#include "core/Client.h"
#include "core/Sheet.h"
#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"
#include "platform/PlainText.h"
#include "records/ClickoutListModel.h"
#include "records/Export.h"
#include "service/TextUtil.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>
#include <QItemSelectionModel>
#include <QTreeView>

using ClickoutReport::State;

namespace {

// A kind other than search or mall counts as an item, as in ItemText().
QString KindText(const Clickout &c)
{
    if (c.kind == QLatin1String("search"))
        return QStringLiteral("搜索");
    if (c.kind == QLatin1String("mall"))
        return QStringLiteral("商城");
    return QStringLiteral("宝贝");
}

} // namespace

ClickoutDialog::ClickoutDialog(Client *client, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::ClickoutDialog>()), m_client(client)
{
    ui->setupUi(this);
    ui->ClickoutNotice->hide();
    m_model = new ClickoutListModel(m_clickouts, m_states, m_kept, this);
    ui->ClickoutList->setModel(m_model);
    QHeaderView *header = ui->ClickoutList->header();
    header->resizeSection(ClickoutListModel::TimeColumn, 140);
    header->resizeSection(ClickoutListModel::ItemColumn, 250);
    header->resizeSection(ClickoutListModel::PriceColumn, 70);
    header->resizeSection(ClickoutListModel::RebateColumn, 70);
    header->resizeSection(ClickoutListModel::OrderColumn, 120);
    PlainText::Apply(this);

    connect(ui->ClickoutCancel, &QPushButton::clicked, this, [this] { cancel(); });
    connect(ui->ClickoutRecheck, &QPushButton::clicked, this, [this] {
        // Another check from the start, after one that failed, was cancelled or is old.
        if (m_checkPhase != CheckPhase::Ended)
            return;
        m_checkPhase = CheckPhase::Running;
        Guarded([this] { Reconcile(); });
    });
    connect(ui->ClickoutOrder, &QPushButton::clicked, this, [this] { Guarded([this] { EditOrder(); }); });
    connect(ui->ClickoutNotBought, &QPushButton::clicked, this, [this] { Guarded([this] { ToggleNotBought(); }); });
    connect(ui->ClickoutCopy, &QPushButton::clicked, this, [this] { Guarded([this] { CopyClaim(); }); });
    connect(ui->ClickoutExport, &QPushButton::clicked, this, [this] { Guarded([this] { ExportRecord(); }); });
    connect(ui->ClickoutClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->ClickoutList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { updateButtons(); });
    // More rows are read as the list reaches its end (scrolled, dragged, End, Page Down).
    QScrollBar *bar = ui->ClickoutList->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { fetchIfScrolledToEnd(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { fetchIfScrolledToEnd(); });

    ui->ClickoutCancel->setEnabled(false);
    ui->ClickoutProgress->setRange(0, 1);
    ui->ClickoutProgress->setValue(0);
    // The bar measures the check: none is shown before one starts (an empty record has none,
    // and a bar at "0%" would read as a check that found nothing); its place stays, so the
    // row does not move when it comes.
    QSizePolicy barPolicy = ui->ClickoutProgress->sizePolicy();
    barPolicy.setRetainSizeWhenHidden(true);
    ui->ClickoutProgress->setSizePolicy(barPolicy);
    ui->ClickoutProgress->hide();
    ui->ClickoutProgressText->setText(QStringLiteral("正在读取购买记录…"));
    m_record = &m_client->clickoutRecord();
    m_check = &m_client->clickoutCheck();
    connect(m_check, &ClickoutCheck::progress, this, [this](int done, int total, const QString &text) {
        ui->ClickoutProgress->setRange(0, total);
        ui->ClickoutProgress->setValue(done);
        ui->ClickoutProgressText->setText(text);
    });
    connect(m_check, &ClickoutCheck::finished, this, &ClickoutDialog::checkEnded);
    updateButtons();
    // With the records behind the login, the buyer's purchases go with the logout.
    connect(m_client, &Client::signedOut, this, [this] {
        if (m_client->state().loginsee == QLatin1String("1"))
            Empty();
    });
    openRecord();
}

ClickoutDialog::~ClickoutDialog()
{
    // The list's model shows m_clickouts and m_states, which are gone before the dialog's
    // children: the list lets go of it while they are still there.
    ui->ClickoutList->setModel(nullptr);
}

QTreeView *ClickoutDialog::list() const
{
    return ui->ClickoutList;
}

void ClickoutDialog::openRecord()
{
    m_record->open(this, [this](const ClickoutRecord::ReadResult &result) {
        if (m_emptied)
            return;
        if (!result.movedAside.isEmpty())
            m_movedAside = result.movedAside;
        // A record that cannot be read is said so, never shown as an empty one; one another
        // program holds is read again a moment later.
        showNotice(result.error);
        if (result.busy) {
            QTimer::singleShot(ClickoutRecord::kRetryMs, this, [this] { openRecord(); });
            return;
        }
        m_total = result.error.isEmpty() ? result.count : 0;
        if (m_total > 0) {
            fetchPage();
            return;
        }
        ui->ClickoutProgressText->setText(result.error.isEmpty() ? QStringLiteral("还没有通过本软件打开过返利链接。") : QString());
        m_opened = true;
        updateButtons();
        emit recordOpened();
    });
}

void ClickoutDialog::showNotice(const QString &error)
{
    QStringList notice;
    if (!m_movedAside.isEmpty())
        notice << m_movedAside;
    if (!error.isEmpty())
        notice << error;
    ui->ClickoutNotice->setText(notice.join(QLatin1Char('\n')));
    ui->ClickoutNotice->setVisible(!notice.isEmpty());
}

void ClickoutDialog::fetchPage()
{
    if (m_fetching || m_clickouts.size() >= m_total)
        return;
    m_fetching = true;
    // The next rows after the last one shown.
    const Clickout after = m_clickouts.isEmpty() ? Clickout() : m_clickouts.constLast();
    m_record->page(after, kPageRows, this, [this](const ClickoutRecord::ReadResult &result) {
        m_fetching = false;
        if (m_emptied)
            return;
        if (!result.error.isEmpty()) {
            showNotice(result.error);
            if (result.busy)
                QTimer::singleShot(ClickoutRecord::kRetryMs, this, [this] { fetchPage(); });
            else
                m_total = m_clickouts.size();
            if (!m_opened && !result.busy) {
                m_opened = true;
                ui->ClickoutProgressText->clear();
                emit recordOpened();
            }
            return;
        }
        showNotice(QString());
        addRows(result.rows);
        // A short page is the record's end (rows removed since it was counted).
        if (result.rows.size() < kPageRows)
            m_total = m_clickouts.size();
        if (!m_opened) {
            m_opened = true;
            if (ui->ClickoutProgressText->text() == QStringLiteral("正在读取购买记录…"))
                ui->ClickoutProgressText->clear();
            updateButtons();
            emit recordOpened();
            startCheck();
        }
    });
}

void ClickoutDialog::fetchIfScrolledToEnd()
{
    const QScrollBar *bar = ui->ClickoutList->verticalScrollBar();
    // Within a screen of the end; a list laid out yet (shown) only, or every page would
    // be read at once.
    if (ui->ClickoutList->isVisible() && bar->value() >= bar->maximum() - bar->pageStep())
        fetchPage();
}

void ClickoutDialog::addRows(const QList<Clickout> &rows)
{
    m_model->setKeptNote(m_check->checkedAtText());
    for (const Clickout &c : rows) {
        bool kept = false;
        m_clickouts.append(c);
        m_states.append(stateOf(c, &kept));
        m_kept.append(kept);
    }
    m_model->rowsAppended();
}

ClickoutReport::State ClickoutDialog::stateOf(const Clickout &c, bool *kept) const
{
    // The last complete check's state; for a row it has none for (never checked, made or
    // marked since), only what the record itself knows: marked rows and rows that cannot be
    // checked; the rest is "未核对".
    const std::optional<State> checked = m_check->keptState(c);
    if (kept)
        *kept = checked && !m_fresh;
    return checked ? *checked : ClickoutReport::Reconcile({c}, {}, QDateTime::currentDateTimeUtc()).constFirst();
}

QString ClickoutDialog::withLastCheck(const QString &text) const
{
    return text + m_check->checkedAtText();
}

// Write callbacks carry the row's id and look the row up again when they run; -1 means it is not
// among the rows shown.
int ClickoutDialog::rowOf(qint64 id) const
{
    for (int i = 0; i < m_clickouts.size(); ++i) {
        if (m_clickouts.at(i).id == id)
            return i;
    }
    return -1;
}

void ClickoutDialog::showRow(int row)
{
    m_model->rowChanged(row);
}

void ClickoutDialog::showStates()
{
    m_model->setKeptNote(m_check->checkedAtText());
    for (int i = 0; i < m_clickouts.size(); ++i) {
        bool kept = false;
        m_states[i] = stateOf(m_clickouts.at(i), &kept);
        m_kept[i] = kept;
        showRow(i);
    }
    updateButtons();
}

int ClickoutDialog::currentRow() const
{
    const QModelIndex current = ui->ClickoutList->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void ClickoutDialog::updateButtons()
{
    const int row = currentRow();
    const bool any = row >= 0;
    const Clickout *c = any ? &m_clickouts.at(row) : nullptr;
    // One change of a row at a time: the next waits until the record has taken this one.
    ui->ClickoutOrder->setEnabled(any && c->kind != QLatin1String("search") && !m_writing);
    ui->ClickoutNotBought->setEnabled(any && !m_writing);
    ui->ClickoutNotBought->setText(any && c->notBought ? QStringLiteral("取消未购买标记") : QStringLiteral("标记为未购买"));
    ui->ClickoutCopy->setEnabled(any && ClickoutReport::ClaimOffered(*c, m_states.at(row)));
    ui->ClickoutExport->setEnabled(!m_clickouts.isEmpty() && !m_exporting);
    ui->ClickoutHint->setText(any ? ClickoutReport::StateHint(m_states.at(row)) : QString());
}

// The first page may arrive before or after the dialog is shown. Both places call startCheck(),
// and whichever comes second finds its conditions met.
void ClickoutDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    startCheck();
}

void ClickoutDialog::startCheck()
{
    if (m_checkPhase == CheckPhase::NotStarted && isVisible() && !m_clickouts.isEmpty()) {
        m_checkPhase = CheckPhase::Running;
        QTimer::singleShot(0, this, [this] { Guarded([this] { Reconcile(); }); });
    }
}

void ClickoutDialog::cancel()
{
    if (m_checkPhase != CheckPhase::Running)
        return;
    // Said at once; a list being read stops there, the page on the wire dropped, and the
    // check ends. A step on the record's thread ends the check when it comes back.
    m_checkPhase = CheckPhase::Stopping;
    ui->ClickoutCancel->setEnabled(false);
    ui->ClickoutProgressText->setText(withLastCheck(ClickoutCheck::cancelledText()));
    m_check->cancel();
}

// QDialog's accept() and reject() both pass through here, so the close button, Escape and the
// window's close box stop a running check alike.
void ClickoutDialog::done(int result)
{
    // A closed dialog starts no further request.
    cancel();
    QDialog::done(result);
}

void ClickoutDialog::Reconcile()
{
    if (m_checkPhase == CheckPhase::Stopping) {
        endCheck();
        return;
    }
    ui->ClickoutCancel->setEnabled(true);
    ui->ClickoutRecheck->setEnabled(false);
    ui->ClickoutProgress->show();
    m_check->start(m_client->config().serviceBase, m_client->config().serviceTimeZone);
}

void ClickoutDialog::checkEnded(ClickoutCheck::Outcome outcome, const QString &text, const QString &error)
{
    // An emptied dialog shows nothing the check found, nor any of its boxes.
    if (m_emptied) {
        endCheck();
        return;
    }
    const auto ended = qScopeGuard([this] { endCheck(); });
    // Whatever stopped it, the rows keep the last complete check's states, marked with its time.
    m_fresh = outcome == ClickoutCheck::Outcome::Checked;
    showStates();
    switch (outcome) {
    case ClickoutCheck::Outcome::Checked:
        if (m_check->pagesRead() < m_check->pagesListed()) {
            // Cut at its budget: how far it got of the pages the lists have, never 100 %.
            ui->ClickoutProgress->setRange(0, m_check->pagesListed());
            ui->ClickoutProgress->setValue(m_check->pagesRead());
        } else {
            ui->ClickoutProgress->setValue(ui->ClickoutProgress->maximum());
        }
        ui->ClickoutProgressText->setText(text);
        break;
    case ClickoutCheck::Outcome::RecordFailed:
        ui->ClickoutCancel->setEnabled(false);
        ui->ClickoutProgressText->setText(withLastCheck(text));
        showNotice(error);
        break;
    case ClickoutCheck::Outcome::ListFailed:
        ui->ClickoutCancel->setEnabled(false);
        ui->ClickoutProgressText->setText(withLastCheck(text));
        Guarded([this] { MessageBox::warning(this, NetworkFailureMessage(), NetworkFailureCaption()); });
        break;
    case ClickoutCheck::Outcome::ListUnreadable:
        // The service answered, but not so that it could be read: said as that, not as the network.
        ui->ClickoutCancel->setEnabled(false);
        ui->ClickoutProgressText->setText(withLastCheck(text));
        Guarded([this, text] { MessageBox::warning(this, text, QStringLiteral("提示信息")); });
        break;
    case ClickoutCheck::Outcome::Error:
        ShowStandardError(error);
        break;
    case ClickoutCheck::Outcome::Cancelled:
        break;
    }
}

void ClickoutDialog::endCheck()
{
    m_checkPhase = CheckPhase::Ended;
    ui->ClickoutCancel->setEnabled(false);
    ui->ClickoutRecheck->setEnabled(!m_clickouts.isEmpty());
    emit reconciled();
}

void ClickoutDialog::CopyClaim()
{
    const int row = currentRow();
    if (row < 0 || !ClickoutReport::ClaimOffered(m_clickouts.at(row), m_states.at(row)))
        return;
    QApplication::clipboard()->setText(ClickoutReport::ClaimText(m_clickouts.at(row), m_states.at(row)));
    ui->ClickoutProgressText->setText(QStringLiteral("申请信息已复制，可粘贴到客服的漏单申请中。"));
}

void ClickoutDialog::EditOrder()
{
    const int row = currentRow();
    if (row < 0 || m_writing)
        return;
    const Clickout c = m_clickouts.at(row);
    QDialog form(this);
    Ui::ClickoutOrderDialog fields;
    fields.setupUi(&form);
    QLineEdit *order = fields.OrderNumber, *amount = fields.AmountPaid, *when = fields.PurchasedAt;
    order->setText(c.orderNumber);
    amount->setText(c.amountPaid);
    when->setText(c.purchasedAt);
    QDialogButtonBox *buttons = fields.OrderButtons;
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("保存"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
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
    paid = paid.trimmed();
    m_writing = true;
    updateButtons();
    m_record->setOrder(c.id, number, paid, at, this,
                       [this, id = c.id, number, paid, at](const ClickoutRecord::WriteResult &result) {
                           m_writing = false;
                           updateButtons();
                           if (!result.ok) {
                               MessageBox::warning(this, result.error, QStringLiteral("提示信息"));
                               return;
                           }
                           const int shown = rowOf(id);
                           if (shown < 0)
                               return;
                           Clickout &kept = m_clickouts[shown];
                           kept.orderNumber = number;
                           kept.amountPaid = paid;
                           kept.purchasedAt = at;
                           showRow(shown);
                           updateButtons();
                       });
}

void ClickoutDialog::ToggleNotBought()
{
    const int row = currentRow();
    if (row < 0 || m_writing)
        return;
    const qint64 id = m_clickouts.at(row).id;
    const bool mark = !m_clickouts.at(row).notBought;
    m_writing = true;
    updateButtons();
    m_record->setNotBought(id, mark, this, [this, id, mark](const ClickoutRecord::WriteResult &result) {
        if (!result.ok) {
            m_writing = false;
            updateButtons();
            MessageBox::warning(this, result.error, QStringLiteral("提示信息"));
            return;
        }
        const int shown = rowOf(id);
        if (shown >= 0)
            m_clickouts[shown].notBought = mark;
        const QDateTime checkedAt = m_check->checkedAt();
        if (!checkedAt.isValid()) {
            m_writing = false;
            showStates();
            return;
        }
        // A marked row frees the purchase it held for another click, and the reverse: the
        // states are worked out again, over the whole record, from the lists the check read.
        m_record->reconcile(m_check->lists(), QDateTime::currentDateTimeUtc(), this,
                            [this, checkedAt](const ClickoutRecord::CheckResult &states) {
                                m_writing = false;
                                if (!states.error.isEmpty())
                                    MessageBox::warning(this, states.error, QStringLiteral("提示信息"));
                                else
                                    m_check->restate(checkedAt, states.states);
                                showStates();
                            });
    });
}

void ClickoutDialog::ExportRecord()
{
    if (m_exporting)
        return;
    // The whole record, read on its thread.
    m_exporting = true;
    updateButtons();
    m_record->all(this, [this](const ClickoutRecord::ReadResult &read) {
        if (m_emptied) {
            m_exporting = false;
            return;
        }
        if (!read.error.isEmpty()) {
            m_exporting = false;
            updateButtons();
            MessageBox::warning(this, read.error, QStringLiteral("提示信息"));
            return;
        }
        // Every row's state as the list shows it: from the lists the last check read (none before).
        m_record->reconcile(m_check->lists(), QDateTime::currentDateTimeUtc(), this,
                            [this, rows = read.rows](const ClickoutRecord::CheckResult &check) {
                                m_exporting = false;
                                updateButtons();
                                if (!check.error.isEmpty()) {
                                    MessageBox::warning(this, check.error, QStringLiteral("提示信息"));
                                    return;
                                }
                                Guarded([&] { exportRows(rows, check.states); });
                            });
    });
}

void ClickoutDialog::Empty()
{
    m_emptied = true;
    cancel();
    m_model->clearShown();
    m_clickouts.clear();
    m_states.clear();
    m_kept.clear();
    m_total = 0;
    m_movedAside.clear();
    showNotice(QString());
    ui->ClickoutProgress->hide();
    ui->ClickoutProgressText->setText(QStringLiteral("已退出登录，登录后才可以查看。"));
    ui->ClickoutRecheck->setEnabled(false);
    updateButtons();
}

void ClickoutDialog::exportRows(const QList<Clickout> &rows, const QHash<qint64, State> &states)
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
    table.rows.reserve(rows.size());
    for (const Clickout &c : rows) {
        // A row the last complete check did not see (made since) is exported as the list shows it.
        auto state = states.constFind(c.id);
        if (!m_check->states().contains(c.id))
            state = states.cend();
        table.rows << QStringList{ClickoutReport::LocalTimeWithZone(c.openedAt), KindText(c), c.itemName, c.shop,
                                  c.itemAddress, c.price, c.rebateRate, c.rebateAmount, c.address, c.clientCode,
                                  c.orderNumber, c.amountPaid, c.purchasedAt,
                                  ClickoutReport::StateText(state != states.cend() ? *state : stateOf(c))};
    }
    if (Export::Save(this, QStringLiteral("我的购买记录"), table))
        ui->ClickoutProgressText->setText(QStringLiteral("已导出。"));
}
