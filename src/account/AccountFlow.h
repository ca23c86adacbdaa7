#pragma once
// The account features reached from the main window: the three dialogs, the automatic login
// and the logout.

#include <QString>

class QDialog;
class QPushButton;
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

// After a successful registration: logs in with the typed name and password as the login
// dialog does. A refused or failed login leaves the bar signed out.
void LoginAfterRegistration(TForm1 *form, const QString &userName, const QString &password);

// Whether a login answer's code can be adopted: 1 to 32 decimal digits.
bool IsClientCode(const QString &code);

// A dialog's request button while its request runs: off with the busy caption "请稍候..", the
// focus kept by the dialog (not passed on to the next button), then back with its caption and
// the focus, so Enter after a refusal asks again.
void HoldRequestButton(QDialog *dialog, QPushButton *button);
void ReleaseRequestButton(QDialog *dialog, QPushButton *button, const QString &caption);

// The dialogs' common frame: fixed size, title bar with a close box, centred on the screen.
void PrepareDialog(QDialog *dialog, int width, int height);

} // namespace AccountFlow
