#include "platform/LinkLabel.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QMouseEvent>

LinkLabel::LinkLabel(QWidget *parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Colours and font set directly: a style sheet on each link would put the labels through
    // the style-sheet style, a cost paid at every start for seven links of the main window.
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xff));
    colours.setColor(QPalette::Window, QColor(0xdd, 0xe8, 0xff));  // filled only with the focus
    setPalette(colours);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::focusInEvent(QFocusEvent *event)
{
    QLabel::focusInEvent(event);
    setAutoFillBackground(true);
}

void LinkLabel::focusOutEvent(QFocusEvent *event)
{
    QLabel::focusOutEvent(event);
    setAutoFillBackground(false);
}

void LinkLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // A link reached with the keyboard shows a clear mark around it, not only a tint.
    QPainter painter(this);
    QPen pen(palette().color(QPalette::WindowText), 1, Qt::SolidLine);
    painter.setPen(pen);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
