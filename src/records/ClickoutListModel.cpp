/*
 * Serves a list of click-outs to a Qt view as a read-only table of text, tooltips and state
 * colours. Rows, states and kept flags are read by reference from lists held elsewhere, while
 * m_shown is the model's own count of how many rows the view knows about. rowsAppended raises that
 * count, clearShown drops it to zero and rowChanged asks for a repaint. data picks the row's
 * entries and passes them to the helpers that build cell text, tooltip or colour.
 */
#include "records/ClickoutListModel.h"

#include "platform/PlainText.h"

#include <QBrush>
#include <QColor>
#include <QStringList>

using ClickoutReport::State;

namespace {

// For a mall click-out the shop and item name are joined by a blank and trimmed, so shop "A" with
// no item name gives "A". Only when both are empty does the address stand in.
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

// A blank amount gives an empty cell rather than a lone unit. The unit is added after the cut, so
// shortening a long amount cannot remove it.
QString Yuan(const QString &amount)
{
    return amount.trimmed().isEmpty() ? QString() : PlainText::Cut(amount.trimmed()) + QStringLiteral("元");
}

QString CellText(const Clickout &c, State state, int column)
{
    switch (column) {
    case ClickoutListModel::TimeColumn:
        return ClickoutReport::LocalTimeText(c.openedAt);
    case ClickoutListModel::ItemColumn:
        return PlainText::Cut(ItemText(c));
    case ClickoutListModel::PriceColumn:
        return Yuan(c.price);
    case ClickoutListModel::RebateColumn:
        return Yuan(c.rebateAmount);
    case ClickoutListModel::OrderColumn:
        return PlainText::Cut(c.orderNumber);
    case ClickoutListModel::StateColumn:
        return ClickoutReport::StateText(state);
    }
    return QString();
}

QVariant CellToolTip(const Clickout &c, State state, int column)
{
    switch (column) {
    case ClickoutListModel::TimeColumn:
        return ClickoutReport::LocalTimeWithZone(c.openedAt);
    case ClickoutListModel::ItemColumn:
        return PlainText::Cut(ItemText(c) + QLatin1Char('\n')
                                  + (c.kind == QLatin1String("item") ? c.itemAddress : c.address),
                              PlainText::kBoxLimit);
    case ClickoutListModel::OrderColumn:
        return PlainText::Cut(c.orderNumber);
    case ClickoutListModel::StateColumn:
        return ClickoutReport::StateHint(state);
    }
    return QVariant();
}

} // namespace

// m_shown starts at 0, so rows already in the list stay hidden until rowsAppended is called.
ClickoutListModel::ClickoutListModel(const QList<Clickout> &rows, const QList<State> &states, const QList<bool> &kept,
                                     QObject *parent)
    : QAbstractTableModel(parent), m_rows(rows), m_states(states), m_kept(kept)
{
}

int ClickoutListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

int ClickoutListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ClickoutListModel::data(const QModelIndex &index, int role) const
{
    // The bound is m_shown, not the list's size. The states and kept lists are read at the same
    // row, so both must reach at least as far.
    if (!index.isValid() || index.row() >= m_shown)
        return QVariant();
    const Clickout &c = m_rows.at(index.row());
    const State state = m_states.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return CellText(c, state, index.column());
    case Qt::ToolTipRole:
        // A state an earlier check left says when that check was.
        if (index.column() == StateColumn && m_kept.at(index.row()) && !m_keptNote.isEmpty())
            return ClickoutReport::StateHint(state) + QLatin1Char('\n') + m_keptNote;
        return CellToolTip(c, state, index.column());
    case Qt::ForegroundRole:
        // The states that ask something of the buyer stand out; a rebate paid reads as settled,
        // one still to come as on its way: never both in one colour.
        if (index.column() != StateColumn)
            return QVariant();
        return stateColour(state);
    default:
        return QVariant();
    }
}

QVariant ClickoutListModel::stateColour(State state)
{
    switch (state) {
    case State::PossiblyMissed:
        return QBrush(QColor(0xc0, 0x00, 0x00));
    case State::Rebated:
        return QBrush(QColor(0x00, 0x70, 0x20));
    case State::AwaitingRebate:
        return QBrush(QColor(0x00, 0x50, 0xa8));
    default:
        return QVariant();
    }
}

QVariant ClickoutListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    // The titles follow the order of the Column enum; a column added there needs its title here,
    // since ColumnCount is the only upper bound checked.
    static const char16_t *const titles[] = {u"时间", u"宝贝", u"价格", u"预计返利", u"订单编号", u"状态"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf16(titles[section]) : QVariant();
}

void ClickoutListModel::rowsAppended()
{
    const int count = int(m_rows.size());
    if (count <= m_shown)
        return;
    // The last row is inclusive: with 3 rows shown and 5 in the list, rows 3 to 4 are announced.
    beginInsertRows(QModelIndex(), m_shown, count - 1);
    m_shown = count;
    endInsertRows();
}

void ClickoutListModel::clearShown()
{
    beginResetModel();
    m_shown = 0;
    endResetModel();
}

void ClickoutListModel::rowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}
