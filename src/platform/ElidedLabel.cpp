/*
 * Draws a label's text on one line, shortened to the present width, while text() keeps the whole.
 * Painting and the tooltip both start from shownText(), which elides oneLine() to the width of
 * textRect(), so what is drawn and what the tooltip covers agree. Changes of text, size, font,
 * style or contents rectangle end in updateTip(); the shortened text itself is worked out anew at
 * each call.
 */
#include "platform/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

// QLabel::setText is not virtual: called through a QLabel pointer it changes the text but leaves
// the tooltip as it was.
void ElidedLabel::setText(const QString &text)
{
    QLabel::setText(text);
    updateTip();
}

void ElidedLabel::clear()
{
    QLabel::clear();
    updateTip();
}

QRect ElidedLabel::textRect() const
{
    // Where QLabel puts its text: inside the frame, less the margin and the indent.
    QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int indent = this->indent();
    // QLabel's rule for an unset (negative) indent: half an "x" with a frame, none without one.
    if (indent < 0 && frameWidth() > 0)
        indent = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    if (indent > 0) {
        const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
        if (align & Qt::AlignLeft)
            r.setLeft(r.left() + indent);
        else if (align & Qt::AlignRight)
            r.setRight(r.right() - indent);
    }
    return r;
}

QString ElidedLabel::oneLine() const
{
    // A line break would push what follows it out of the label's one line.
    QString line = text();
    for (QChar &c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return line;
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(oneLine(), Qt::ElideRight, textRect().width());
}

bool ElidedLabel::isElided() const
{
    // Compared with oneLine(), not text(): a line break drawn as a blank does not count as
    // elision.
    return shownText() != oneLine();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Narrower than the text is fine: the rest goes into the "…".
    const QSize hint = QLabel::minimumSizeHint();
    const int ellipsis = fontMetrics().horizontalAdvance(QChar(0x2026));
    // With an ellipsis of 12 px, margin 2 and frame 1 this gives 12 + 4 + 2 = 18 px, or the hint's
    // width when that is smaller.
    return QSize(std::min(hint.width(), ellipsis + 2 * margin() + frameWidth() * 2), hint.height());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemText(&painter, textRect(), int(align), palette(), isEnabled(), shownText(), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateTip();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::ContentsRectChange)
        updateTip();
}

void ElidedLabel::updateTip()
{
    setToolTip(isElided() ? text() : QString());
}
