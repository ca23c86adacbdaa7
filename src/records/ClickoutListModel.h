#pragma once
// The rows of "我的购买记录" as its list shows them: each click-out's time, what was opened,
// price, rebate, order and state, with the whole texts as tooltips and the states that ask
// something of the buyer in colour. The rows and their states stay the dialog's; the model
// shows them and is told when rows are added or changed.

#include "core/ClickoutLog.h"
#include "core/ClickoutReport.h"

#include <QAbstractTableModel>
#include <QList>

class ClickoutListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TimeColumn, ItemColumn, PriceColumn, RebateColumn, OrderColumn, StateColumn, ColumnCount };

    // `rows`, `states` and `kept` (one for each row: whether its state is one an earlier check
    // left) outlive the model.
    ClickoutListModel(const QList<Clickout> &rows, const QList<ClickoutReport::State> &states,
                      const QList<bool> &kept, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The colour a state is shown in (the states column): a rebate paid, one still to come and
    // a purchase possibly missed each in their own; no colour (the view's own) for the rest.
    static QVariant stateColour(ClickoutReport::State state);

    // The rows appended to `rows` since the last call are shown.
    void rowsAppended();
    // No row is shown any more (before the rows themselves go).
    void clearShown();
    // Row `row` (its click-out or its state) has changed.
    void rowChanged(int row);
    // The line a kept state's tooltip adds ("上次核对：…"); rows are told with rowChanged.
    void setKeptNote(const QString &note) { m_keptNote = note; }

private:
    const QList<Clickout> &m_rows;
    const QList<ClickoutReport::State> &m_states;
    const QList<bool> &m_kept;
    QString m_keptNote;
    int m_shown = 0;
};
