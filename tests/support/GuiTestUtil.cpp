/*
 * Builds the window under test and acts on modal dialogs that would otherwise block a test inside
 * their own event loop. ModalDriver watches the whole application for Show events, counts the
 * matching dialogs and defers its body to a zero timer, which fires inside the dialog's loop.
 * Failures are recorded through QTest::qFail, which does not leave the calling function, so the
 * code after it still has to cope.
 */
#include "GuiTestUtil.h"

#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/WebView.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QTimer>

namespace GuiTest {

void startRecording()
{
    MessageBox::setRecording(true);
    MessageBox::setOnShow({});
    Shell::setRecording(true);
    WebView::setRecording(true);
}

std::unique_ptr<TForm1> makeForm(const QString &serviceBase, bool show)
{
    auto form = std::make_unique<TForm1>(configFor(serviceBase));
    // The window makes a page when it is first shown; tests reach into every page by name.
    form->recordsPage();
    form->payoutPage();
    form->mallPage();
    if (show)
        form->show();
    return form;
}

void saveShot(QWidget *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("KESTROVA_SHOTS");
    if (!dir.isEmpty())
        window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void reportMissing(const QWidget *root, const char *type, const char *name)
{
    // A null root is reported as "no window" rather than dereferenced.
    const QString where = !root ? QStringLiteral("no window")
                                : QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(root->metaObject()->className()),
                                                                  root->objectName());
    // The three-argument arg() fills all places in one pass, so a "%1" inside a name is not
    // replaced again.
    const QByteArray message = QStringLiteral("no %1 named \"%2\" under %3")
                                   .arg(QString::fromLatin1(type), QString::fromLatin1(name), where)
                                   .toUtf8();
    QTest::qFail(message.constData(), __FILE__, __LINE__);
}

ModalDriver::ModalDriver(const char *className, std::function<void(QDialog *)> body, After after, int limitMs)
    : m_class(className), m_body(std::move(body)), m_after(after), m_limitMs(limitMs)
{
    // Installed on the application, the filter catches dialogs that don't exist yet, so the driver
    // must be made before the call that opens one.
    qApp->installEventFilter(this);
    if (m_limitMs > 0) {
        m_limit.setSingleShot(true);
        connect(&m_limit, &QTimer::timeout, this, &ModalDriver::giveUp);
        m_limit.start(m_limitMs);
    }
}

// No body together with Leave makes eventFilter stop after counting, and a limit of 0 never starts
// the timer.
ModalDriver::ModalDriver(const char *className)
    : ModalDriver(className, {}, After::Leave, 0)
{
}

// A body still waiting on its zero timer is dropped with the driver, since the timer has the
// driver as its context.
ModalDriver::~ModalDriver()
{
    qApp->removeEventFilter(this);
}

bool ModalDriver::eventFilter(QObject *watched, QEvent *event)
{
    // The class name must match exactly: a subclass with its own Q_OBJECT is not caught. Each path
    // returns false, so the dialog still receives its event.
    if (event->type() != QEvent::Show || m_class != watched->metaObject()->className())
        return false;
    auto *dialog = qobject_cast<QDialog *>(watched);
    if (!dialog || !dialog->isWindow())
        return false;
    // Counts showings, not dialogs: one that is hidden and shown again counts twice and is listed
    // twice.
    ++shown;
    // The limit covers only the wait for the first dialog, not the time the body takes.
    m_limit.stop();
    QPointer<QDialog> d(dialog);
    dialogs.append(d);
    if (!m_body && m_after == After::Leave)
        return false;
    // Once the dialog's own loop runs (a dialog's exec() shows it before its loop starts).
    QTimer::singleShot(0, this, [this, d] {
        if (d && m_body)
            m_body(d);
        // Tested again because the body may have closed or deleted the dialog. With Leave, it is
        // closed here only if the test has failed.
        if (d && d->isVisible() && (m_after == After::CloseAfter || QTest::currentTestFailed()))
            d->close();
        // A dialog its own reply closed while the body waited: on Windows that waiting took
        // the wake-up of the dialog's loop, which would sleep until the next message.
        QAbstractEventDispatcher::instance()->wakeUp();
    });
    return false;
}

// Runs from the limit timer, which also fires inside the loop of an unexpected modal dialog, so it
// can end that loop.
void ModalDriver::giveUp()
{
    QWidget *showing = QApplication::activeModalWidget();
    const QString other = showing ? QStringLiteral(" (%1 showing instead, closed)")
                                        .arg(QString::fromLatin1(showing->metaObject()->className()))
                                  : QString();
    // With the default limit and a QMessageBox in the way, the text ends "showed within 20000 ms
    // (QMessageBox showing instead, closed)".
    const QByteArray message = QStringLiteral("no %1 showed within %2 ms%3")
                                   .arg(QString::fromLatin1(m_class), QString::number(m_limitMs), other)
                                   .toUtf8();
    QTest::qFail(message.constData(), __FILE__, __LINE__);
    // With no modal window the cast gives null and both branches are skipped; reject() makes a
    // dialog's exec() return.
    if (auto *dialog = qobject_cast<QDialog *>(showing))
        dialog->reject();
    else if (showing)
        showing->close();
}

} // namespace GuiTest
