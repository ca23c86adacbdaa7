#include "account/login.h"
#include "ui_login.h"

#include "account/DialogFrame.h"
#include "core/Client.h"
#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"
#include "platform/PlainText.h"
#include "service/ReplyGrammar.h"
#include "service/TextUtil.h"

QPointer<Tfrmlogin> frmlogin;

namespace {
const char *const kButton1Caption = " 登 录 ";
const char *const kCaption = "提示信息";
} // namespace

QString LoginRefusedText()
{
    return QStringLiteral("用户名或密码错误！");
}

Tfrmlogin::Tfrmlogin(Client *client, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::Tfrmlogin>()), m_client(client)
{
    ui->setupUi(this);
    PlainText::Apply(this);
    DialogFrame::PrepareDialog(this, 304, 186);
    ui->chkautologin->setChecked(false);

    connect(ui->chkautologin, &QCheckBox::toggled, this, [this] { Guarded([this] { chkautologinClick(); }); });
    connect(ui->Button1, &QPushButton::clicked, this, &Tfrmlogin::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &Tfrmlogin::Button2Click);
}

Tfrmlogin::~Tfrmlogin() = default;

void Tfrmlogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        Guarded([this] { FormShow(); });
    }
}

void Tfrmlogin::FormShow()
{
    // Ticking the box runs chkautologinClick as a user's click would, which keeps "1".
    if (m_client->state().autologin == QLatin1String("1"))
        ui->chkautologin->setChecked(true);
}

void Tfrmlogin::chkautologinClick()
{
    m_client->state().autologin = ui->chkautologin->isChecked() ? QStringLiteral("1") : QString();
}

void Tfrmlogin::Button2Click()
{
    close();
}

void Tfrmlogin::RestoreButton1()
{
    DialogFrame::ReleaseRequestButton(this, ui->Button1, QString::fromUtf8(kButton1Caption));
}

void Tfrmlogin::Button1Click()
{
    Guarded([this] { Login(); });
}

void Tfrmlogin::Login()
{
    const QString userName = ui->txtusername->text();
    const QString password = ui->txtpassword->text();
    if (userName.isEmpty() || password.isEmpty()) {
        MessageBox::warning(this, QStringLiteral("请填写用户名和密码！"), QString::fromUtf8(kCaption));
        return;
    }

    // Saved for the automatic login whatever the answer turns out to be.
    if (ui->chkautologin->isChecked())
        m_client->rememberForAutoLogin(userName, password);

    DialogFrame::HoldRequestButton(this, ui->Button1);

    // An accepted login is the service's act, not the dialog's: the client asks, so the answer
    // is applied even when the dialog was closed while it was on its way (closing takes back
    // the wait, not the request). A refusal or failure is told only to a dialog still open.
    const QPointer<Tfrmlogin> self(this);
    Client *client = m_client;
    m_client->requestLogin(userName, password, m_client,
                           [self, client, userName](Client::LoginResult result, const LoginAnswer &answer) {
                               Guarded([&] {
                                   if (self)
                                       self->LoginAnswered(userName, result, answer);
                                   else if (result == Client::LoginResult::Accepted)
                                       client->applyLogin(userName, answer);
                               });
                           });
}

void Tfrmlogin::LoginAnswered(const QString &userName, Client::LoginResult result, const LoginAnswer &answer)
{
    if (result == Client::LoginResult::Failed) {
        MessageBox::warning(this, NetworkFailureMessage(), NetworkFailureCaption());
        RestoreButton1();
        return;
    }
    if (result == Client::LoginResult::Refused) {
        MessageBox::warning(nullptr, LoginRefusedText(), QString::fromUtf8(kCaption));
        RestoreButton1();
        return;
    }

    // The dialog goes once this handler is over. The account is the one the request named,
    // whatever the box was typed into meanwhile.
    close();
    m_client->applyLogin(userName, answer);
}
