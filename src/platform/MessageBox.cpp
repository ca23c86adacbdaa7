/*
 * Cuts the text, then either collects the box in g_shown or runs a real one until the user closes
 * it. The recording state is shared by the whole program: setRecording chooses the path, shown()
 * and takeShown() read what was collected, and the callback from setOnShow runs only while
 * recording.
 */
#include "platform/MessageBox.h"

#include "platform/PlainText.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace {
bool g_recording = false;
QList<MessageBox::Shown> g_shown;
std::function<void(const MessageBox::Shown &)> g_onShow;
}

namespace MessageBox {

void show(QWidget *owner, Icon icon, const QString &fullText, const QString &caption, bool selectable)
{
    const QString text = PlainText::Cut(fullText, PlainText::kBoxLimit);
    if (g_recording) {
        Shown s{icon, text, caption, owner, owner ? owner->objectName() : QString(), owner == nullptr, selectable};
        g_shown.append(s);
        // Called after the append, so the callback already finds this box last in shown().
        if (g_onShow)
            g_onShow(s);
        return;
    }
    const QMessageBox::Icon qicon = icon == Icon::Warning ? QMessageBox::Warning
        : icon == Icon::Information                        ? QMessageBox::Information
                                                           : QMessageBox::Critical;
    // The caption is cut here only; a recorded box keeps it whole.
    QMessageBox box(qicon, PlainText::Cut(caption), text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    if (selectable)
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    // Wide enough for its caption: a short text would otherwise leave the title bar too narrow
    // and the caption cut to "…". Room is left for the title bar's own buttons.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        const int captionWidth = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 160;
        // An empty row of no height across all columns: a caption of 90 px asks for a width of
        // 250. The grid owns the spacer.
        grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    box.exec();
}

void setRecording(bool on)
{
    g_recording = on;
    // Cleared on switching off as well as on: take the boxes before ending a recording. The
    // callback stays set.
    g_shown.clear();
}

QList<Shown> takeShown()
{
    QList<Shown> out;
    out.swap(g_shown);
    return out;
}

const QList<Shown> &shown()
{
    return g_shown;
}

void setOnShow(std::function<void(const Shown &)> callback)
{
    g_onShow = std::move(callback);
}

} // namespace MessageBox
