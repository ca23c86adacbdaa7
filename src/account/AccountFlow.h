#pragma once
// The account features reached from the main window: the three dialogs, the automatic login
// and the logout.

#include <QString>

class QDialog;
class TForm1;
struct LoginAnswer;

namespace AccountFlow {

void OpenLoginDialog(TForm1 *form);  // link "登录" and the start-up login
void OpenRegDialog(TForm1 *form);    // link "注册"
void OpenSetupDialog(TForm1 *form);  // settings button
void AutoLogin(TForm1 *form);        // once after start, Timer1 already off
void Logout(TForm1 *form);           // link "退出登录"

// Signs the user in from an accepted login answer: the flag, the payout box, the bottom bar
// with the settings button, and the account's client code (kept at once in the settings).
void ApplyLogin(TForm1 *form, const QString &userName, const LoginAnswer &answer);

// The dialogs' common frame: fixed size, title bar with a close box, centred on the screen.
void PrepareDialog(QDialog *dialog, int width, int height);

} // namespace AccountFlow
