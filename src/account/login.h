#pragma once
// The login dialog: a user name and password sent to the service; a successful answer signs
// the user in and hands over the account's client code, points and payout account.

#include "core/Client.h"

#include <QDialog>
#include <QPointer>

#include <memory>

namespace Ui {
class Tfrmlogin;
}

class Tfrmlogin : public QDialog
{
    Q_OBJECT
public:
    Tfrmlogin(Client *client, QWidget *parent);
    ~Tfrmlogin() override;

    void FormShow();
    void chkautologinClick();
    void Button1Click();  // " 登 录 "
    void Button2Click();  // " 关 闭 "

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Login();
    // The rest of the login once the service has answered.
    void LoginAnswered(const QString &userName, Client::LoginResult result, const LoginAnswer &answer);
    void RestoreButton1();

    std::unique_ptr<Ui::Tfrmlogin> ui;
    Client *m_client;
    bool m_shown = false;
};

// The latest login dialog opened (null when it is gone).
extern QPointer<Tfrmlogin> frmlogin;

// What a refused login says, in the login dialog and after a registration.
QString LoginRefusedText();
