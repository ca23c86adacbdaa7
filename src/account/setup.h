#pragma once
// The settings dialog: whether the pages other than the first need a login.

#include <QDialog>
#include <QPointer>

#include <memory>

class Client;

namespace Ui {
class Tfrmsetup;
}

class Tfrmsetup : public QDialog
{
    Q_OBJECT
public:
    Tfrmsetup(Client *client, QWidget *parent);
    ~Tfrmsetup() override;

    void FormShow();
    void Button1Click();  // "确定"

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::Tfrmsetup> ui;
    Client *m_client;
    bool m_shown = false;
};

// The latest settings dialog opened (null when it is gone).
extern QPointer<Tfrmsetup> frmsetup;
