// The main window as a buyer meets it on any screen: inside the screen's free area at any
// scale (made smaller with its content scrolling where the area is), the keyboard in the
// address box from the start, a clear mark on a link reached with the keyboard, and message
// boxes wide enough for their caption.

#include "FakeService.h"
#include "GuiTestUtil.h"
#include "TestMain.h"

#include "platform/LinkLabel.h"
#include "platform/MessageBox.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using GuiTest::child;

class TestWindow : public QObject
{
    Q_OBJECT

    FakeService *m_service = nullptr;

private slots:
    void init()
    {
        GuiTest::startRecording();
        m_service = new FakeService(this);
        m_service->setReply("checklog", "0");
    }

    void cleanup()
    {
        delete m_service;
        m_service = nullptr;
    }

    void fitsTheFreeArea_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("placed");
        // The frame is 4 pixels wide with a 30-pixel title bar.
        // A full HD screen: centred, whole size.
        QTest::newRow("room to spare") << QRect(0, 0, 1920, 1040) << QRect(650, 254, 619, 556);
        // 1280 x 900 at 200 %: 640 x 450 less a 40-pixel task bar; the frame's top-left at the
        // area's, the window as large as the area leaves.
        QTest::newRow("200 % on 1280 x 900") << QRect(0, 0, 640, 410) << QRect(10, 30, 619, 376);
        QTest::newRow("narrow and short") << QRect(0, 0, 500, 300) << QRect(4, 30, 492, 266);
        // A second screen left of and above the first: inside that screen's area.
        QTest::newRow("screen at negative coordinates") << QRect(-1280, -200, 1280, 700)
                                                        << QRect(-949, -116, 619, 556);
        QTest::newRow("a task bar on top") << QRect(0, 48, 1366, 720) << QRect(373, 142, 619, 556);
    }

    void fitsTheFreeArea()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, placed);
        const QMargins frame(4, 30, 4, 4);
        const QRect got = TForm1::FitWindow(TForm1::kWindowSize, available, frame);
        QCOMPARE(got, placed);
        QVERIFY(available.contains(got.marginsAdded(frame)));
    }

    // The whole window at its size where it fits; its content in a scroll area that shows no
    // scroll bar then.
    void contentScrollsOnlyWhenSmaller()
    {
        auto form = GuiTest::makeForm(m_service->base());
        auto *scroll = child<QScrollArea>(form.get(), "WindowScroll");
        QVERIFY(scroll->widget());
        QCOMPARE(scroll->widget()->size(), TForm1::kWindowSize);
        QVERIFY(form->screen()->availableGeometry().contains(form->frameGeometry()));
        QVERIFY2(!scroll->horizontalScrollBar()->isVisible(),
                 qPrintable(QStringLiteral("form %1x%2, viewport %3x%4, avail %5x%6")
                                .arg(form->width()).arg(form->height())
                                .arg(scroll->viewport()->width()).arg(scroll->viewport()->height())
                                .arg(form->screen()->availableGeometry().width()).arg(form->screen()->availableGeometry().height())));
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        // Every part of the window is inside the scroll area's content.
        for (const char *part : {"Image1", "PageControl1", "bottomBar"})
            QVERIFY2(scroll->widget()->isAncestorOf(child<QWidget>(form.get(), part)), part);
    }

    // Typing right after the start goes into the address box.
    void keyboardStartsInTheAddressBox()
    {
        auto form = GuiTest::makeForm(m_service->base());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        auto *box = child<QLineEdit>(form.get(), "bburl");
        QTRY_VERIFY(box->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), "abc");
        QCOMPARE(box->text(), QString("abc"));
    }

    // A link with the keyboard's focus is marked at its edge, not only tinted.
    void focusedLinkIsMarked()
    {
        auto form = GuiTest::makeForm(m_service->base());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        auto *link = child<LinkLabel>(form.get(), "lbllogin");
        link->clearFocus();
        const QImage plain = link->grab().toImage();
        link->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(link->hasFocus());
        const QImage marked = link->grab().toImage();
        // The top-left corner pixel: the window's background without focus, the mark with it.
        const QColor mark = link->palette().color(QPalette::WindowText);
        QCOMPARE(marked.pixelColor(0, 0).rgb(), mark.rgb());
        QVERIFY(plain.pixelColor(0, 0).rgb() != mark.rgb());
    }

    // A short message under a long caption: the box is wide enough for the caption.
    void boxFitsItsCaption()
    {
        MessageBox::setRecording(false);
        const auto restore = qScopeGuard([] { MessageBox::setRecording(true); });
        int width = 0, needed = 0;
        GuiTest::ModalDriver dialogDriver("QMessageBox", [&](QWidget *w) {
            width = w->width();
            needed = w->fontMetrics().horizontalAdvance(w->windowTitle()) + 120;
            static_cast<QMessageBox *>(w)->accept();
        });
        MessageBox::warning(nullptr, QStringLiteral("好"), QStringLiteral("提示信息"));
        QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
    }
};

KESTROVA_TEST_MAIN(TestWindow)
#include "test_window.moc"
