#pragma once

#include <QWidget>

class TForm1;

class LookupPage : public QWidget
{
    Q_OBJECT
public:
    explicit LookupPage(TForm1 *form, QWidget *parent = nullptr);

private:
    TForm1 *m_form;
};
