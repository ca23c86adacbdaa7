#pragma once
// A strip of tabs drawn as flat buttons that wraps into several rows when they do not fit in
// one (QTabBar cannot wrap). Exactly one tab is selected; the first added tab starts selected.
// The strip is one stop for the keyboard: the arrow keys (and Home/End) choose a tab, and the
// selected tab then shows a focus mark.

#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QFocusEvent;
class QKeyEvent;
class QToolButton;
class FlowLayout;

class FlatTabStrip : public QWidget
{
    Q_OBJECT
public:
    explicit FlatTabStrip(QWidget *parent = nullptr);

    int addTab(const QString &caption);
    int count() const;
    QString tabText(int index) const;
    QToolButton *tabButton(int index) const;

    int currentIndex() const { return m_current; }
    // An index outside the tabs is ignored.
    void setCurrentIndex(int index);

signals:
    // The selected tab changed, by a click, a key or setCurrentIndex.
    void currentChanged(int index);
    // The user chose a tab, with the mouse or the keyboard, the selected one included.
    void tabChosen(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void onToggled(int id, bool checked);
    void showFocusMark();

    FlowLayout *m_layout;
    QButtonGroup *m_group;
    QList<QToolButton *> m_buttons;
    int m_current = -1;
};
