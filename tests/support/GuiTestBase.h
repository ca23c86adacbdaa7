#pragma once
// The base of the GUI test classes: the main window under test, and the steps every test takes
// on it (wait until its calls are answered, open a page, press a button, find a control).

#include "CallsEnded.h"
#include "GuiTestUtil.h"

#include "app/Unit1.h"

#include <QObject>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <memory>

class GuiTestBase : public QObject
{
protected:
    // The window under test; a test class makes it (GuiTest::makeForm) and resets it in cleanup().
    std::unique_ptr<TForm1> m_form;

    QWidget *form() const { return m_form.get(); }

    // A control of the window (or under `root`); a missing one fails the test naming it.
    template<class T>
    T *child(const char *name) const
    {
        return GuiTest::child<T>(form(), name);
    }
    template<class T>
    static T *child(QWidget *root, const char *name)
    {
        return GuiTest::child<T>(root, name);
    }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }

    // Every request the window started has been answered and handled.
    virtual void settle() { QTRY_VERIFY(callsEnded(m_form->http())); }

    void openPage(int index)
    {
        child<QTabWidget>("PageControl1")->setCurrentIndex(index);
        settle();
    }

    // Presses an enabled button and waits for what it started.
    void click(const char *name)
    {
        QPushButton *b = button(name);
        QVERIFY2(b->isEnabled(), name);
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
};
