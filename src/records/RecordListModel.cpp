#include "records/RecordListModel.h"

#include <QHeaderView>
#include <QTreeView>

RecordListModel::RecordListModel(const QStringList &titles, QObject *parent)
    : QAbstractTableModel(parent), m_titles(titles), m_columns(int(titles.size()))
{
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cells.size() / m_columns);
}

int RecordListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    return text(index.row(), index.column());
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns)
        return m_titles.at(section);
    return QVariant();
}

QString RecordListModel::text(int row, int column) const
{
    const qsizetype at = qsizetype(row) * m_columns + column;
    if (row < 0 || column < 0 || column >= m_columns || at >= m_cells.size())
        return QString();
    return m_cells.at(at);
}

void RecordListModel::clear()
{
    if (m_cells.isEmpty())
        return;
    beginResetModel();
    m_cells.clear();
    endResetModel();
}

void RecordListModel::setRows(QList<QString> cells)
{
    Q_ASSERT(cells.size() % m_columns == 0);
    beginResetModel();
    m_cells = std::move(cells);
    endResetModel();
}

void RecordListModel::insertFirstRow(const QStringList &texts)
{
    QList<QString> row(m_columns);
    for (int i = 0; i < m_columns && i < texts.size(); ++i)
        row[i] = texts.at(i);
    beginInsertRows(QModelIndex(), 0, 0);
    m_cells.insert(0, m_columns, QString());
    for (int i = 0; i < m_columns; ++i)
        m_cells[i] = row.at(i);
    endInsertRows();
}

void RecordListModel::showInView(QTreeView *view, RecordListModel *model, const QList<int> &widths)
{
    view->setModel(model);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setTextElideMode(Qt::ElideRight);
    QHeaderView *header = view->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int i = 0; i < widths.size(); ++i)
        header->resizeSection(i, widths.at(i));
}
