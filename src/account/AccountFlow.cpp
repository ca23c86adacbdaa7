#include "account/AccountFlow.h"

#include "account/login.h"
#include "account/reg.h"
#include "account/setup.h"
#include "app/SettingsStore.h"
#include "app/Unit1.h"
#include "cipher/DES.h"
#include "platform/AppError.h"
#include "platform/LocalText.h"
#include "platform/MessageBox.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"
#include "service/ReplyGrammar.h"
#include "service/TextUtil.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace {

// Each opening makes a new dialog owned by the main window; it is released once its modal run
// is over (or already gone with the window).
template<class Dialog>
void RunDialog(TForm1 *form, QPointer<Dialog> &latest)
{
    QPointer<Dialog> dialog = new Dialog(form);
    latest = dialog;
    dialog->exec();
    delete dialog.data();
}

} // namespace

namespace AccountFlow {

void OpenLoginDialog(TForm1 *form)
{
    RunDialog(form, frmlogin);
}

void OpenRegDialog(TForm1 *form)
{
    RunDialog(form, frmreg);
}

void OpenSetupDialog(TForm1 *form)
{
    RunDialog(form, frmsetup);
}

void PrepareDialog(QDialog *dialog, int width, int height)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                           | Qt::MSWindowsFixedSizeDialogHint);
    dialog->setFixedSize(width, height);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
}

void ApplyLogin(TForm1 *form, const QString &userName, const LoginAnswer &answer)
{
    ClientState &state = form->state();
    state.loggedIn = true;
    form->SetPayoutAccountText(answer.payoutAccount);
    // An answer without a usable code keeps the current one, which the service issued or
    // start-up made.
    if (IsClientCode(answer.code)) {
        state.rndcode = answer.code;
        // Purchases are keyed by this code, so it must survive a crash before the normal close.
        try {
            SettingsStore::SaveValue(QStringLiteral("rndcode"), state.rndcode);
        } catch (const AppError &) {
            // Written again at close.
        }
    }
    form->ShowSignedInBar(userName, answer.points, true);
}

bool IsClientCode(const QString &code)
{
    if (code.isEmpty() || code.size() > 32)
        return false;
    for (const QChar c : code) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

void LoginAfterRegistration(TForm1 *form, const QString &userName, const QString &password)
{
    QString reply;
    try {
        reply = form->http().FetchText(
            Protocol::loginUrl(form->config().serviceBase, form->state().rndcode, userName, password));
    } catch (const std::exception &) {
        form->ShowSignedOutBar();
        MessageBox::warning(form, NetworkFailureMessage(), NetworkFailureCaption());
        return;
    }
    const LoginAnswer answer = ParseLoginAnswer(reply);
    if (!answer.ok) {
        form->ShowSignedOutBar();
        return;
    }
    ApplyLogin(form, userName, answer);
}

void HoldRequestButton(QDialog *dialog, QPushButton *button)
{
    if (dialog->focusWidget() == button)
        dialog->setFocus(Qt::OtherFocusReason);
    button->setText(QStringLiteral("请稍候.."));
    button->setEnabled(false);
}

void ReleaseRequestButton(QDialog *dialog, QPushButton *button, const QString &caption)
{
    button->setText(caption);
    button->setEnabled(true);
    const QWidget *focus = dialog->focusWidget();
    if (!focus || focus == dialog)
        button->setFocus(Qt::OtherFocusReason);
}

void AutoLogin(TForm1 *form)
{
    ClientState &state = form->state();
    QString reply;
    try {
        const QString password
            = LocalText::decode(DES::DecryptFromHex(state.globalPassword, form->config().credentialKey));
        reply = form->http().FetchText(
            Protocol::loginUrl(form->config().serviceBase, state.rndcode, state.globalusername, password));
    } catch (const std::exception &) {
        // The user did not start this; a failure only means the next start tries again.
        return;
    }
    const LoginAnswer answer = ParseLoginAnswer(reply);
    if (!answer.ok)
        return;
    ApplyLogin(form, state.globalusername, answer);
}

void Logout(TForm1 *form)
{
    form->ShowSignedOutBar();
    ClientState &state = form->state();
    state.loggedIn = false;
    state.autologin.clear();
}

} // namespace AccountFlow
