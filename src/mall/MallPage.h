#pragma once

#include <QWidget>

class TForm1;

class MallPage : public QWidget
{
    Q_OBJECT
public:
    explicit MallPage(TForm1 *form, QWidget *parent = nullptr);
    void ShowMallCategory(const QString &kind);
private:
    TForm1 *m_form;
};
