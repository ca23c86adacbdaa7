#pragma once
// The rows of one report-style record list: a fixed set of titled columns, every cell a text
// shown as received. Rows are kept in one flat array and replaced in bulk, so a reply of many
// thousands of records reaches the view as a single reset.

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

class QTreeView;

class RecordListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit RecordListModel(const QStringList &titles, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QString text(int row, int column) const;

    void clear();
    // Replaces every row; `cells` holds the rows one after another, columnCount() texts each.
    void setRows(QList<QString> cells);
    // Puts one row above all others; missing texts are left empty.
    void insertFirstRow(const QStringList &texts);

    // Shows the model in `view` as a report list: one line per row, no tree decoration, the
    // given column widths in pixels.
    static void showInView(QTreeView *view, RecordListModel *model, const QList<int> &widths);

private:
    QStringList m_titles;
    QList<QString> m_cells;
    int m_columns;
};
