#include "mall/MallPage.h"

#include "app/Unit1.h"

MallPage::MallPage(TForm1 *form, QWidget *parent)
    : QWidget(parent), m_form(form)
{
}

void MallPage::ShowMallCategory(const QString &) {}
