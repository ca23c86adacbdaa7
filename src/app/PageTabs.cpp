/*
 * Installs a tab bar whose size hints ignore the caption, done in the constructor, before any page
 * can be added.
 */
#include "app/PageTabs.h"

#include <QTabBar>

namespace {

class FixedSizeTabBar : public QTabBar
{
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int) const override { return QSize(150, 20); }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
};

} // namespace

PageTabs::PageTabs(QWidget *parent) : QTabWidget(parent)
{
    setTabBar(new FixedSizeTabBar(this));
}
