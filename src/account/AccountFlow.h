#pragma once
// The account features reached from the main window: the three dialogs, the automatic login
// and the logout.

class TForm1;

namespace AccountFlow {

void OpenLoginDialog(TForm1 *form);  // link "登录" and the start-up login
void OpenRegDialog(TForm1 *form);    // link "注册"
void OpenSetupDialog(TForm1 *form);  // settings button
void AutoLogin(TForm1 *form);        // once after start, Timer1 already off
void Logout(TForm1 *form);           // link "退出登录"

} // namespace AccountFlow
