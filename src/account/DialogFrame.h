#pragma once
// What the account dialogs share: their frame and their request button while a request runs.

#include <QString>

class QDialog;
class QPushButton;

namespace DialogFrame {

// A dialog's request button while its request runs: off with the busy caption "请稍候..", the
// focus kept by the dialog (not passed on to the next button), then back with its caption and
// the focus, so Enter after a refusal asks again.
void HoldRequestButton(QDialog *dialog, QPushButton *button);
void ReleaseRequestButton(QDialog *dialog, QPushButton *button, const QString &caption);

// The dialogs' common frame: fixed size, title bar with a close box, centred on the screen.
void PrepareDialog(QDialog *dialog, int width, int height);

} // namespace DialogFrame
