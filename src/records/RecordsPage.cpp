#include "records/RecordsPage.h"

#include "app/Unit1.h"

RecordsPage::RecordsPage(TForm1 *form, QWidget *parent)
    : QWidget(parent), m_form(form)
{
}

void RecordsPage::LoadPaipaiList() {}
void RecordsPage::LoadMallList() {}
