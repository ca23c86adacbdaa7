#include "account/reg.h"
#include "ui_reg.h"

#include "account/DialogFrame.h"
#include "account/login.h"
#include "core/Client.h"
#include "platform/HandlerGuard.h"
#include "base/LocalText.h"
#include "platform/MessageBox.h"
#include "platform/PlainText.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"
#include "service/ReplyGrammar.h"
#include "service/TextUtil.h"

QPointer<Tfrmreg> frmreg;

namespace {
const char *const kButton1Caption = " 注 册 ";
const char *const kCaption = "提示信息";

// After a successful registration: logs in with the typed name and password as the login
// dialog does. A refused or failed login leaves nobody signed in and says so as the login
// dialog would: a failure in a box over `owner`, a refusal in an application box. The
// registration dialog is gone by the time the answer comes, so the call's context is the
// owner (the main window, which owns the client too), or the client without one.
void LoginAfterRegistration(Client *client, QWidget *owner, const QString &userName, const QString &password)
{
    QObject *context = owner ? static_cast<QObject *>(owner) : client;
    // Nobody is signed in while the registration runs, so a refusal leaves the bar as it is.
    client->requestLogin(userName, password, context,
                         [client, owner, userName](Client::LoginResult result, const LoginAnswer &answer) {
                             Guarded([&] {
                                 if (result == Client::LoginResult::Failed)
                                     MessageBox::warning(owner, NetworkFailureMessage(), NetworkFailureCaption());
                                 else if (result == Client::LoginResult::Refused)
                                     MessageBox::warning(nullptr, LoginRefusedText(), QString::fromUtf8(kCaption));
                                 else
                                     client->applyLogin(userName, answer);
                             });
                         });
}
} // namespace

QString TrimControls(const QString &text)
{
    int begin = 0;
    int end = int(text.size());
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

Tfrmreg::Tfrmreg(Client *client, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::Tfrmreg>()), m_client(client)
{
    ui->setupUi(this);
    PlainText::Apply(this);
    DialogFrame::PrepareDialog(this, 303, 175);

    connect(ui->Button1, &QPushButton::clicked, this, &Tfrmreg::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &Tfrmreg::Button2Click);
}

Tfrmreg::~Tfrmreg() = default;

void Tfrmreg::Button2Click()
{
    close();
}

void Tfrmreg::RestoreButton1()
{
    DialogFrame::ReleaseRequestButton(this, ui->Button1, QString::fromUtf8(kButton1Caption));
}

void Tfrmreg::Button1Click()
{
    Guarded([this] { Register(); });
}

void Tfrmreg::Register()
{
    // The trimmed texts serve the checks only; the request and the bar use the texts as typed.
    const QString password = TrimControls(ui->txtpassword->text());
    if (TrimControls(ui->txtusername->text()).isEmpty() || password.isEmpty()) {
        MessageBox::warning(this, QStringLiteral("请填写用户名和密码！"), QString::fromUtf8(kCaption));
        return;
    }
    // Compared as the local code page holds the texts, as they would be sent.
    if (LocalText::normalize(password) != LocalText::normalize(TrimControls(ui->txtpassword1->text()))) {
        MessageBox::warning(this, QStringLiteral("两次填写密码不一致！"), QString::fromUtf8(kCaption));
        return;
    }

    DialogFrame::HoldRequestButton(this, ui->Button1);

    // The request and the login after it use the texts as typed when the button was pressed.
    const QString userName = ui->txtusername->text();
    const QString typedPassword = ui->txtpassword->text();
    // Sent whatever becomes of the dialog, and an account made is followed up whatever became of
    // it: the client asks (closing the dialog takes back the wait, not the request).
    const QPointer<Tfrmreg> self(this);
    const QPointer<QWidget> owner(parentWidget());
    Client *client = m_client;
    m_client->http().FetchCommand(
        Protocol::regUrl(m_client->config().serviceBase, m_client->state().rndcode, userName, typedPassword), m_client,
        [self, owner, client, userName, typedPassword](FetchReply reply) {
            Guarded([&] { RegisterAnswered(self, owner, client, reply, userName, typedPassword); });
        });
}

void Tfrmreg::RegisterAnswered(const QPointer<Tfrmreg> &dialog, const QPointer<QWidget> &owner, Client *client,
                               const FetchReply &reply, const QString &userName, const QString &typedPassword)
{
    if (!reply.ok || reply.text != QLatin1String("0")) {
        // Nothing was made; a dialog closed meanwhile leaves nobody to tell.
        if (!dialog)
            return;
        if (!reply.ok)
            MessageBox::warning(dialog, NetworkFailureMessage(), NetworkFailureCaption());
        else
            MessageBox::warning(nullptr, QStringLiteral("用户名已存在，请换用其它用户名！"), QString::fromUtf8(kCaption));
        // The box runs its own loop; the dialog may be gone when it closes.
        if (dialog)
            dialog->RestoreButton1();
        return;
    }

    // The account is made: said, and signed in as a login would sign it in, whether or not the
    // dialog is still open. The box runs its own loop; the client may be gone when it closes.
    const QPointer<Client> alive(client);
    MessageBox::information(nullptr, QStringLiteral("注册成功！"), QString::fromUtf8(kCaption));
    if (!alive)
        return;
    // The dialog goes first.
    if (dialog)
        dialog->close();
    LoginAfterRegistration(client, owner, userName, typedPassword);
}
