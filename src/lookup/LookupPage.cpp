#include "lookup/LookupPage.h"

#include "app/Unit1.h"

LookupPage::LookupPage(TForm1 *form, QWidget *parent)
    : QWidget(parent), m_form(form)
{
}

