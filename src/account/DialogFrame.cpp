/*
 * Gives the account dialogs a fixed, centred window and switches their request button between busy
 * and ready. Hold and release frame one request, so a request that ends with the dialog still open
 * must release the button.
 */
#include "account/DialogFrame.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace DialogFrame {

void PrepareDialog(QDialog *dialog, int width, int height)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                           | Qt::MSWindowsFixedSizeDialogHint);
    dialog->setFixedSize(width, height);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
}

void HoldRequestButton(QDialog *dialog, QPushButton *button)
{
    // Must come before the disabling below, which would make Qt move the focus on.
    if (dialog->focusWidget() == button)
        dialog->setFocus(Qt::OtherFocusReason);
    button->setText(QStringLiteral("请稍候.."));
    button->setEnabled(false);
}

void ReleaseRequestButton(QDialog *dialog, QPushButton *button, const QString &caption)
{
    button->setText(caption);
    button->setEnabled(true);
    // Focus the user has meanwhile moved to another field stays there.
    const QWidget *focus = dialog->focusWidget();
    if (!focus || focus == dialog)
        button->setFocus(Qt::OtherFocusReason);
}

} // namespace DialogFrame
