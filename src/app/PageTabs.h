#pragma once
// The main window's page tabs: four tabs of one fixed size (150 x 20), whatever their captions.
// A tab bar of its own rather than a style sheet: a style sheet on the tab widget would put
// every widget of every page through the style-sheet style.

#include <QTabWidget>

class PageTabs : public QTabWidget
{
    Q_OBJECT
public:
    explicit PageTabs(QWidget *parent = nullptr);
};
