#pragma once
// The item delegate of the report lists: a cell whose text does not fit its column (the view
// ends it in "…") shows its whole text, the model's Qt::ToolTipRole, as a tooltip; a cell
// shown whole shows none.

#include <QStyledItemDelegate>

class ElidedTipDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Whether the cell's text, laid out as the style draws it, ends in "…" (or is shortened
    // by the model already: its display text is not its whole text).
    bool isElided(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};
