#pragma once
// The settings dialog: whether the pages other than the first need a login.

#include <QDialog>
#include <QPointer>

#include <memory>

class TForm1;

namespace Ui {
class Tfrmsetup;
}

class Tfrmsetup : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrmsetup(TForm1 *form);
    ~Tfrmsetup() override;

    void FormShow();
    void Button1Click();  // "确定"

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::Tfrmsetup> ui;
    TForm1 *m_form;
    bool m_shown = false;
};

// The latest settings dialog opened (null when it is gone).
extern QPointer<Tfrmsetup> frmsetup;
