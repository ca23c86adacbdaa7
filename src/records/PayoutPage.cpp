#include "records/PayoutPage.h"

#include "app/Unit1.h"

PayoutPage::PayoutPage(TForm1 *form, QWidget *parent)
    : QWidget(parent), m_form(form)
{
}

void PayoutPage::LoadWithdrawalList() {}
void PayoutPage::SetAccountText(const QString &) {}
