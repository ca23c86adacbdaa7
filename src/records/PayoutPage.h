#pragma once

#include <QWidget>

class TForm1;

class PayoutPage : public QWidget
{
    Q_OBJECT
public:
    explicit PayoutPage(TForm1 *form, QWidget *parent = nullptr);
    void LoadWithdrawalList();
    void SetAccountText(const QString &text);
private:
    TForm1 *m_form;
};
