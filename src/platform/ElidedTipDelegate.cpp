/*
 * Decides at each tooltip request whether a cell's text is cut, by measuring it against the room
 * the style leaves for it, and shows the model's whole text only then.
 */
#include "platform/ElidedTipDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

bool ElidedTipDelegate::isElided(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // A cell with display text but no tooltip text also counts as elided here, so helpEvent tests
    // for the empty tip first.
    if (opt.text != index.data(Qt::ToolTipRole).toString())
        return true;
    const QWidget *widget = opt.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    // The text's room as the common style draws an item: its text rectangle less the focus
    // frame's margin on each side.
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    // With a style margin of 2 this is 3, so in a room of 100 px a text wider than 94 is cut.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return opt.fontMetrics.horizontalAdvance(opt.text) > room.width() - 2 * margin;
}

bool ElidedTipDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = index.data(Qt::ToolTipRole).toString();
    if (tip.isEmpty() || !isElided(option, index)) {
        // Takes away a tip still showing from another cell.
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), tip, view->viewport(), option.rect);
    return true;
}
