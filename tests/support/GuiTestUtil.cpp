#include "GuiTestUtil.h"

#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/WebView.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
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

void whenModalShows(const char *className, std::function<void(QWidget *)> action)
{
    const QByteArray cls(className);
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, cls, action] {
        QWidget *w = QApplication::activeModalWidget();
        if (w && cls == w->metaObject()->className() && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(w);
            // A dialog its own reply closed while the action waited: on Windows that waiting
            // took the wake-up of the dialog's loop, which would sleep until the next message.
            QAbstractEventDispatcher::instance()->wakeUp();
        }
    });
    timer->start();
}

} // namespace GuiTest
