#pragma once

#include <QWidget>

class TForm1;

class RecordsPage : public QWidget
{
    Q_OBJECT
public:
    explicit RecordsPage(TForm1 *form, QWidget *parent = nullptr);
    void LoadPaipaiList();
    void LoadMallList();
private:
    TForm1 *m_form;
};
