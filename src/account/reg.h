#pragma once
// The registration dialog: creates an account on the service under the current client code.

#include <QDialog>
#include <QPointer>

#include <memory>

class Client;
struct FetchReply;

namespace Ui {
class Tfrmreg;
}

class Tfrmreg : public QDialog
{
    Q_OBJECT
public:
    Tfrmreg(Client *client, QWidget *parent);
    ~Tfrmreg() override;

    void Button1Click();  // " 注 册 "
    void Button2Click();  // " 关 闭 "

private:
    void Register();
    // The rest of the registration once the service has answered, whether or not `dialog` (the
    // one that asked) is still open; `owner` is the window it was opened over.
    static void RegisterAnswered(const QPointer<Tfrmreg> &dialog, const QPointer<QWidget> &owner, Client *client,
                                 const FetchReply &reply, const QString &userName, const QString &typedPassword);
    void RestoreButton1();

    std::unique_ptr<Ui::Tfrmreg> ui;
    Client *m_client;
};

// The latest registration dialog opened (null when it is gone).
extern QPointer<Tfrmreg> frmreg;

// The text without its leading and trailing characters of codes 0 to 32.
QString TrimControls(const QString &text);
