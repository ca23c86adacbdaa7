/*
 * Shortens texts and turns off markup in labels.
 */
#include "platform/PlainText.h"

#include <QLabel>

namespace PlainText {

QString Cut(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    // One place is kept for the "…": with limit 5, "abcdefg" gives "abcd…".
    qsizetype keep = limit - 1;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

void Apply(QWidget *root)
{
    if (auto *label = qobject_cast<QLabel *>(root))
        label->setTextFormat(Qt::PlainText);
    // Labels added later need another call.
    for (QLabel *label : root->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
}

} // namespace PlainText
