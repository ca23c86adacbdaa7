#pragma once
// The rows of one report-style record list: a fixed set of titled columns, each showing one
// field of a record as received, or that field's flag text ("已返" / "否"). A list reply is
// taken in whole: the model keeps the reply's text and, per row, only where its record lies,
// so a reply of many thousands of records reaches the view as one reset without a copy of
// every field; a cell's text is cut out when the view asks for it.

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

class QTreeView;

class RecordListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Which field of a record a column shows (a Field of its record type in ReplyGrammar), as
    // it stands or as its flag text; a number (an amount, a rate) is right-aligned.
    struct Column
    {
        int field;
        bool flag = false;
        bool number = false;
        static Column Number(int field) { return {field, false, true}; }
    };

    // The rows of a page of a list; a view shows them all without scrolling.
    static constexpr int kPageRows = 20;

    // `recordFields`: how many fields a record of the list has (its type's FieldCount).
    RecordListModel(const QStringList &titles, const QList<Column> &columns, int recordFields,
                    QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QString text(int row, int column) const;
    QStringList titles() const { return m_titles; }
    // The whole texts of every row shown, for an export.
    QList<QStringList> rows() const;

    // The row a record's fields would show, in whole texts (the fields a parsed record has).
    QStringList rowOf(const QStringList &fields) const;

    // Replaces every row with the records of a list reply (records and a last piece separated
    // by "|", the fields of a record by ",") and returns the last piece. A record with fewer
    // fields than its list has ends the rows there: the rows before it and the short row,
    // filled up to the missing field, are shown, and AppError "List index out of bounds (n)"
    // is thrown (RequireFields).
    QString setRowsFromReply(const QString &reply);

    // Empties the list: nothing loaded (a load is on its way, or failed).
    void clear();
    // Whether the rows are a list as received: true from setRowsFromReply until clear(). A
    // loaded list without rows is one the view says is empty.
    bool isLoaded() const { return m_loaded; }
    // Puts one row of the given texts above all others; missing texts are left empty.
    void insertFirstRow(const QStringList &texts);

    // Shows the model in `view` as a report list: one line per row, no tree decoration, the
    // given column widths in pixels; a cell too long for its column ends in "…" and shows its
    // whole text as a tooltip (Qt::ToolTipRole). Rows are one line of the view's font high; a
    // `paged` list's at most a kPageRows-th of the view's room under its header, so a page fits
    // without scrolling. A loaded list without rows shows "暂无记录" in the middle of the view
    // (a note over it, no row).
    static void showInView(QTreeView *view, RecordListModel *model, const QList<int> &widths, bool paged = true);

private:
    // A record of m_source, or, when start is negative, the texts m_textRows[-start - 1].
    struct Row
    {
        qsizetype start;
        qsizetype length;
    };

    void replaceRows(const QString &source, QList<Row> rows, QList<QStringList> textRows);

    QStringList m_titles;
    QList<Column> m_columns;
    int m_recordFields;
    QString m_source;
    QList<Row> m_rows;
    QList<QStringList> m_textRows;
    bool m_loaded = false;
};
