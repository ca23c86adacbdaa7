#pragma once
// The account features reached from the main window: the three dialogs, each made anew and
// owned by the window that opens it, and the dialogs' shared pieces. What the account does
// without a window lives in the client core.

#include <QString>

class Client;
class QDialog;
class QPushButton;
class QWidget;

namespace AccountFlow {

void OpenLoginDialog(Client *client, QWidget *owner);  // link "登录" and the start-up login
void OpenRegDialog(Client *client, QWidget *owner);    // link "注册"
void OpenSetupDialog(Client *client, QWidget *owner);  // settings button

// After a successful registration: logs in with the typed name and password as the login
// dialog does. A refused or failed login leaves nobody signed in (a failed one says so in a
// box over `owner`).
void LoginAfterRegistration(Client *client, QWidget *owner, const QString &userName, const QString &password);

// A dialog's request button while its request runs: off with the busy caption "请稍候..", the
// focus kept by the dialog (not passed on to the next button), then back with its caption and
// the focus, so Enter after a refusal asks again.
void HoldRequestButton(QDialog *dialog, QPushButton *button);
void ReleaseRequestButton(QDialog *dialog, QPushButton *button, const QString &caption);

// The dialogs' common frame: fixed size, title bar with a close box, centred on the screen.
void PrepareDialog(QDialog *dialog, int width, int height);

} // namespace AccountFlow
