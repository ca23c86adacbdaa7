// The clipboard pickup on X11, against clipboard owners this test plays itself over display
// connections of its own: an owner that answers only when told, one that never answers, one
// that knows only Latin-1 text, one with no text. Activating the window never waits on any of
// them, and an unchanged clipboard is not asked again. Runs on the xcb platform on a virtual
// display of its own (Xvfb), so the desktop's real clipboard is never touched.

#include "FakeService.h"
#include "GuiTestUtil.h"
#include "OwnXServer.h"

#include "app/Unit1.h"
#include "lookup/LookupPage.h"
#include "platform/ClipboardReader.h"
#include "platform/Startup.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using GuiTest::child;

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// A program holding the clipboard: its own display connection and window, answering the
// requests for the clipboard's content as its mode says, on this thread's event loop.
class ClipboardOwner : public QObject
{
public:
    enum class Mode {
        Answer,      // the text as UTF8_STRING or STRING
        LatinOnly,   // the text as STRING only; UTF8_STRING is refused
        NoText,      // every form refused
        WhenTold,    // requests wait until answerWaiting()
        Never,       // requests are never answered
    };

    ClipboardOwner(Mode mode, const QByteArray &text) : m_mode(mode), m_text(text)
    {
        m_c = xcb_connect(nullptr, nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        m_clipboard = atom(m_c, "CLIPBOARD");
        m_utf8 = atom(m_c, "UTF8_STRING");
        m_targets = atom(m_c, "TARGETS");
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_c), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &ClipboardOwner::pump);
    }

    ~ClipboardOwner() override
    {
        delete m_notifier;
        xcb_disconnect(m_c);  // the clipboard goes with the connection
    }

    bool ok() const { return xcb_connection_has_error(m_c) == 0; }

    // Takes the clipboard; returns once the server has made this the owner.
    void claim()
    {
        xcb_set_selection_owner(m_c, m_window, m_clipboard, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_clipboard), nullptr);
        QVERIFY(owner && owner->owner == m_window);
        std::free(owner);
        pump();
    }

    // Who holds the clipboard now, as the server answers this connection.
    xcb_window_t currentOwner()
    {
        xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_clipboard), nullptr);
        const xcb_window_t window = owner ? owner->owner : xcb_window_t(XCB_NONE);
        std::free(owner);
        pump();
        return window;
    }

    // The requests for the text that reached this owner (TARGETS not counted).
    int requests() const { return m_requests; }
    int waiting() const { return int(m_waiting.size()); }

    void answerWaiting()
    {
        const QList<xcb_selection_request_event_t> waiting = std::exchange(m_waiting, {});
        for (const xcb_selection_request_event_t &request : waiting)
            answer(request, true);
    }

private:
    void pump()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST)
                received(*reinterpret_cast<xcb_selection_request_event_t *>(event));
            std::free(event);
        }
    }

    void received(const xcb_selection_request_event_t &request)
    {
        if (request.target == m_targets) {
            answer(request, true);
            return;
        }
        ++m_requests;
        switch (m_mode) {
        case Mode::Never:
            return;
        case Mode::WhenTold:
            m_waiting << request;
            return;
        case Mode::NoText:
            answer(request, false);
            return;
        case Mode::LatinOnly:
            answer(request, request.target == XCB_ATOM_STRING);
            return;
        case Mode::Answer:
            answer(request, request.target == XCB_ATOM_STRING || request.target == m_utf8);
            return;
        }
    }

    void answer(const xcb_selection_request_event_t &request, bool give)
    {
        xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
        if (give && request.target == m_targets) {
            const xcb_atom_t forms[] = {m_targets, XCB_ATOM_STRING, m_utf8};
            const int count = m_mode == Mode::LatinOnly ? 2 : m_mode == Mode::NoText ? 1 : 3;
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, count, forms);
        } else if (give) {
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                uint32_t(m_text.size()), m_text.constData());
        } else {
            property = XCB_ATOM_NONE;
        }
        xcb_selection_notify_event_t notify = {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        char event[32] = {};
        static_assert(sizeof notify <= sizeof event);
        memcpy(event, &notify, sizeof notify);
        xcb_send_event(m_c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
        xcb_flush(m_c);
    }

    Mode m_mode;
    QByteArray m_text;
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0, m_utf8 = 0, m_targets = 0;
    QSocketNotifier *m_notifier = nullptr;
    int m_requests = 0;
    QList<xcb_selection_request_event_t> m_waiting;
};

const QString kAddress = QStringLiteral("http://auction1.paipai.com/5a6b7c");

} // namespace

class TestClipboardX11 : public QObject
{
    Q_OBJECT

    FakeService *m_service = nullptr;
    std::unique_ptr<TForm1> m_form;

    LookupPage *page() { return m_form->findChild<LookupPage *>(); }
    ClipboardReader *reader() { return page()->clipboardReader(); }
    QLineEdit *bburl() { return child<QLineEdit>(m_form.get(), "bburl"); }

    // The window becomes active again, as when the buyer comes back from another program.
    void activate()
    {
        QVERIFY(m_form->isActiveWindow());
        QEvent activation(QEvent::ActivationChange);
        QApplication::sendEvent(m_form.get(), &activation);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("No X display: neither Xvfb nor DISPLAY");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void init()
    {
        // Owners are never given up on by time here, unless a test says so: what the window
        // does must not depend on how long anything takes.
        ClipboardReader::setOwnerTimeout(10 * 60 * 1000);
        GuiTest::startRecording();
        GuiTest::writeSettings({});
        m_service = new FakeService(this);
        m_form = GuiTest::makeForm(m_service->base());
        m_form->Timer2()->stop();  // the start-up notice is not this test's business
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QCOMPARE(reader()->sourceName(), QStringLiteral("x11"));
        // The first activation's read (of whatever the clipboard held) is over.
        QTRY_VERIFY(!reader()->isReading());
    }

    void cleanup()
    {
        m_form.reset();
        delete m_service;
        m_service = nullptr;
    }

    // The owner is asked while the window goes on; its answer, given after the activation
    // returned, is what the box gets.
    void ownerAnsweringLater()
    {
        ClipboardOwner owner(ClipboardOwner::Mode::WhenTold, kAddress.toUtf8());
        QVERIFY(owner.ok());
        owner.claim();
        activate();
        QVERIFY(reader()->isReading());
        // The owner (served by this thread's event loop) gets the request: the window is not
        // waiting for the answer.
        QTRY_COMPARE(owner.waiting(), 1);
        QVERIFY(bburl()->text().isEmpty());
        owner.answerWaiting();
        QTRY_COMPARE(bburl()->text(), kAddress);
        QVERIFY(child<QLabel>(m_form.get(), "lblclipboard")->isVisible());
        QVERIFY(!reader()->isReading());
    }

    // An owner that never answers: the window keeps running while the read waits; the next
    // owner's address is picked up without waiting for the first one; the same clipboard is
    // not asked again at later activations.
    void ownerThatNeverAnswers()
    {
        auto silent = std::make_unique<ClipboardOwner>(ClipboardOwner::Mode::Never, kAddress.toUtf8());
        QVERIFY(silent->ok());
        silent->claim();
        activate();
        QTRY_COMPARE(silent->requests(), 1);
        bool timerFired = false;
        QTimer::singleShot(0, this, [&] { timerFired = true; });
        int paints = 0;
        QLabel *caption = child<QLabel>(m_form.get(), "Label1");
        struct PaintCounter : QObject
        {
            int *count;
            explicit PaintCounter(int *c) : count(c) {}
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Paint)
                    ++*count;
                return false;
            }
        } counter(&paints);
        caption->installEventFilter(&counter);
        caption->update();
        QTRY_VERIFY(timerFired && paints > 0);
        caption->removeEventFilter(&counter);
        QVERIFY(reader()->isReading());
        QVERIFY(bburl()->text().isEmpty());
        // Asked again meanwhile, the reader does not ask the silent owner a second time.
        activate();
        QCoreApplication::processEvents();
        QCOMPARE(silent->requests(), 1);

        const QString address = QStringLiteral("http://item.paipai.com/77");
        auto answering = std::make_unique<ClipboardOwner>(ClipboardOwner::Mode::Answer, address.toUtf8());
        answering->claim();
        QTRY_COMPARE(bburl()->text(), address);
        QTRY_VERIFY(!reader()->isReading());
        QCOMPARE(answering->requests(), 1);

        // Unchanged: later activations ask nobody.
        for (int i = 0; i < 3; ++i) {
            activate();
            QTRY_VERIFY(!reader()->isReading());
        }
        QCOMPARE(answering->requests(), 1);
        QCOMPARE(silent->requests(), 1);
        QCOMPARE(bburl()->text(), address);
        // The owner leaves: the clipboard changed, to nothing, and is read as empty.
        QSignalSpy read(reader(), &ClipboardReader::textRead);
        answering.reset();
        QTRY_COMPARE(silent->currentOwner(), xcb_window_t(XCB_NONE));
        activate();
        QTRY_COMPARE(read.size(), 1);
        QCOMPARE(read.at(0).at(0).toString(), QString());
        QCOMPARE(bburl()->text(), address);
    }

    // An owner that does not answer within the time limit is taken to hold no text, and is
    // not asked again while it holds the clipboard.
    void ownerPastTheTimeLimit()
    {
        ClipboardOwner silent(ClipboardOwner::Mode::Never, kAddress.toUtf8());
        QVERIFY(silent.ok());
        silent.claim();
        ClipboardReader::setOwnerTimeout(50);
        ClipboardReader reader;
        QSignalSpy read(&reader, &ClipboardReader::textRead);
        QVERIFY(reader.readIfChanged());
        QTRY_COMPARE(read.size(), 1);
        QCOMPARE(read.at(0).at(0).toString(), QString());
        QVERIFY(!reader.isReading());
        QCOMPARE(silent.requests(), 1);
        QVERIFY(reader.readIfChanged());
        QTRY_VERIFY(!reader.isReading());
        QCOMPARE(read.size(), 1);
        QCOMPARE(silent.requests(), 1);
    }

    // What the reader makes of each owner: its text exactly, as UTF-8 or Latin-1, or none.
    void textForms_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("filled");
        QTest::newRow("utf-8 address") << int(ClipboardOwner::Mode::Answer) << kAddress.toUtf8() << kAddress << true;
        QTest::newRow("latin-1 only address") << int(ClipboardOwner::Mode::LatinOnly) << kAddress.toLatin1() << kAddress << true;
        QTest::newRow("utf-8 keywords") << int(ClipboardOwner::Mode::Answer) << QStringLiteral("连衣裙 夏").toUtf8()
                                        << QStringLiteral("连衣裙 夏") << false;
        QTest::newRow("latin-1 text") << int(ClipboardOwner::Mode::LatinOnly) << QByteArray("caf\xe9") << QStringLiteral("café") << false;
        QTest::newRow("no text") << int(ClipboardOwner::Mode::NoText) << kAddress.toUtf8() << QString() << false;
    }

    void textForms()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(bool, filled);
        ClipboardOwner owner(ClipboardOwner::Mode(mode), bytes);
        QVERIFY(owner.ok());
        owner.claim();
        QSignalSpy read(reader(), &ClipboardReader::textRead);
        activate();
        QTRY_COMPARE(read.size(), 1);
        QCOMPARE(read.at(0).at(0).toString(), text);
        QCOMPARE(bburl()->text(), filled ? text : QString());
    }

    // This program's own copy is read the same way: the window answers its own request on
    // its event loop while the worker waits.
    void ownCopy()
    {
        QApplication::clipboard()->setText(kAddress);
        QTRY_COMPARE(QApplication::clipboard()->text(), kAddress);
        activate();
        QTRY_COMPARE(bburl()->text(), kAddress);
    }
};

int main(int argc, char *argv[])
{
    // A display of the test's own, started before the application object and ended with the
    // test; without Xvfb, the display the environment names; without either, the application
    // is made offscreen, for the test to skip.
    OwnXServer display;
    if (!display.start().isEmpty())
        qputenv("DISPLAY", display.display().toLatin1());
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    Startup::PrepareApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kestrova");
    QTEST_SET_MAIN_SOURCE_PATH
    TestClipboardX11 tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_clipboard_x11.moc"
