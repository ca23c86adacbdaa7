#pragma once
// A strip of tabs drawn as flat buttons that wraps into several rows when they do not fit in
// one (QTabBar cannot wrap). Exactly one tab is selected; the first added tab starts selected.

#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;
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
    // The selected tab changed, by a click or by setCurrentIndex.
    void currentChanged(int index);

private:
    void onToggled(int id, bool checked);

    FlowLayout *m_layout;
    QButtonGroup *m_group;
    QList<QToolButton *> m_buttons;
    int m_current = -1;
};
