/*
 * Keeps one checkable button per tab in an exclusive group, with the tab's index as its group id,
 * and lets a flow layout wrap the buttons into rows. Checking a button that is in the group,
 * whatever the cause, reaches onToggled, which stores the index and emits currentChanged. Being
 * chosen is a separate signal: a mouse click goes straight from the group to tabChosen, while the
 * key handler first checks the tab and then emits tabChosen itself.
 */
#include "mall/FlatTabStrip.h"

#include "mall/FlowLayout.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QSizePolicy>
#include <QStyle>
#include <QToolButton>

FlatTabStrip::FlatTabStrip(QWidget *parent)
    : QWidget(parent), m_layout(new FlowLayout(this, 1, 1)), m_group(new QButtonGroup(this))
{
    m_group->setExclusive(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Flat buttons; the selected tab looks pressed in.
    setStyleSheet(QStringLiteral(
        "QToolButton { border: 1px solid transparent; padding: 1px 4px; background: transparent; }"
        "QToolButton:hover { border-color: #a0a0a0; }"
        "QToolButton:checked { border: 1px solid; border-color: #808080 #ffffff #ffffff #808080;"
        " background: #e4e4e4; }"
        "QToolButton[focusMark=\"true\"] { border: 1px dashed #0000ff; }"));
    setFocusPolicy(Qt::StrongFocus);
    connect(m_group, &QButtonGroup::idToggled, this, &FlatTabStrip::onToggled);
    connect(m_group, &QButtonGroup::idClicked, this, &FlatTabStrip::tabChosen);
}

int FlatTabStrip::addTab(const QString &caption)
{
    // The next free position serves as both list index and group id. No tab is ever taken out, so
    // the two stay equal and onToggled can store the id as m_current.
    const int index = int(m_buttons.size());
    auto *button = new QToolButton(this);
    button->setText(caption);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);  // the strip itself takes the keyboard
    button->setObjectName(QStringLiteral("TabControl1Tab%1").arg(index));
    m_buttons.append(button);
    m_layout->addWidget(button);
    if (index == 0) {
        button->setChecked(true);
        m_current = 0;
    }
    // Added after the first check, so that the initial selection is not a change.
    m_group->addButton(button, index);
    return index;
}

int FlatTabStrip::count() const
{
    return int(m_buttons.size());
}

QString FlatTabStrip::tabText(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons.at(index)->text() : QString();
}

QToolButton *FlatTabStrip::tabButton(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons.at(index) : nullptr;
}

void FlatTabStrip::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_buttons.size())
        return;
    // The group unchecks the previous tab. This is not a click, so currentChanged may follow but
    // tabChosen does not; a tab already checked gives neither.
    m_buttons.at(index)->setChecked(true);
}

void FlatTabStrip::onToggled(int id, bool checked)
{
    // Going from tab 0 to tab 2 toggles both buttons: the call for 0 comes with checked false and
    // is dropped, the one for 2 goes on.
    if (!checked || id == m_current)
        return;
    m_current = id;
    showFocusMark();
    emit currentChanged(id);
}

void FlatTabStrip::keyPressEvent(QKeyEvent *event)
{
    int next = m_current;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        next = m_current - 1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        next = m_current + 1;
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = count() - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit tabChosen(m_current);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // The ends do not wrap: Left on tab 0 gives -1 and nothing happens.
    if (next < 0 || next >= count() || next == m_current)
        return;
    setCurrentIndex(next);
    emit tabChosen(next);
}

void FlatTabStrip::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    showFocusMark();
}

void FlatTabStrip::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    showFocusMark();
}

void FlatTabStrip::showFocusMark()
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        QToolButton *button = m_buttons.at(i);
        const bool marked = hasFocus() && i == m_current;
        if (button->property("focusMark").toBool() == marked)
            continue;
        button->setProperty("focusMark", marked);
        // A style sheet rule that depends on a property is not applied again when the property
        // changes, so the button is polished anew to show or lose the dashed border.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}
