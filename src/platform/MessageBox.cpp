#include "platform/MessageBox.h"

#include "platform/PlainText.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

namespace {
bool g_recording = false;
QList<MessageBox::Shown> g_shown;
std::function<void(const MessageBox::Shown &)> g_onShow;
bool g_answer = true;
}

namespace MessageBox {

namespace {

// Records the box in a test; false when it is to be shown for real.
bool record(QWidget *owner, Icon icon, const QString &text, const QString &caption, bool selectable)
{
    if (!g_recording)
        return false;
    Shown s{icon, text, caption, owner, owner ? owner->objectName() : QString(), owner == nullptr, selectable};
    g_shown.append(s);
    if (g_onShow)
        g_onShow(s);
    return true;
}

// Runs `box` modal to its owner (or the application), wide enough for its caption: a short
// text would otherwise leave the title bar too narrow and the caption cut to "…". Room is left
// for the title bar's own buttons.
int run(QMessageBox &box, QWidget *owner)
{
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        const int captionWidth = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 160;
        grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    return box.exec();
}

} // namespace

void show(QWidget *owner, Icon icon, const QString &fullText, const QString &caption, bool selectable)
{
    const QString text = PlainText::Cut(fullText, PlainText::kBoxLimit);
    if (record(owner, icon, text, caption, selectable))
        return;
    const QMessageBox::Icon qicon = icon == Icon::Warning ? QMessageBox::Warning
        : icon == Icon::Information                        ? QMessageBox::Information
        : icon == Icon::Question                           ? QMessageBox::Question
                                                           : QMessageBox::Critical;
    QMessageBox box(qicon, PlainText::Cut(caption), text, QMessageBox::Ok, owner);
    if (selectable)
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    run(box, owner);
}

bool ask(QWidget *owner, const QString &fullText, const QString &caption)
{
    const QString text = PlainText::Cut(fullText, PlainText::kBoxLimit);
    if (record(owner, Icon::Question, text, caption, false))
        return g_answer;
    QMessageBox box(QMessageBox::Question, PlainText::Cut(caption), text, QMessageBox::Ok | QMessageBox::Cancel, owner);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    // A key held down or pressed twice must not confirm: only a deliberate 确定 does.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return run(box, owner) == QMessageBox::Ok;
}

void setRecording(bool on)
{
    g_recording = on;
    g_shown.clear();
    g_answer = true;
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

void setAnswer(bool ok)
{
    g_answer = ok;
}

} // namespace MessageBox
