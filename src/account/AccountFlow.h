#pragma once
// The account features reached from the main window: the three dialogs, each made anew and
// owned by the window that opens it. What the account does without a window lives in the
// client core.

#include <QString>

class Client;
class QWidget;

namespace AccountFlow {

void OpenLoginDialog(Client *client, QWidget *owner);  // link "登录" and the start-up login
void OpenRegDialog(Client *client, QWidget *owner);    // link "注册"
void OpenSetupDialog(Client *client, QWidget *owner);  // settings button

} // namespace AccountFlow
