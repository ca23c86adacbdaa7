#include "GuiTestUtil.h"

#include "core/SettingsStore.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/WebView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

namespace GuiTest {

void startRecording()
{
    MessageBox::setRecording(true);
    MessageBox::setOnShow({});
    Shell::setRecording(true);
    WebView::setRecording(true);
}

QString settingsPath()
{
    return SettingsStore::location();
}

void writeSettings(const QMap<QString, QString> &values)
{
    QFile::remove(settingsPath());
    if (values.isEmpty())
        return;
    QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
    QSettings s(settingsPath(), QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it)
        s.setValue(it.key(), it.value());
    s.sync();
}

QMap<QString, QString> readSettings()
{
    QMap<QString, QString> out;
    if (!QFileInfo::exists(settingsPath()))
        return out;
    QSettings s(settingsPath(), QSettings::IniFormat);
    for (const QString &k : s.allKeys())
        out.insert(k, s.value(k).toString());
    return out;
}

AppConfig configFor(const QString &serviceBase)
{
    AppConfig c = AppConfig::defaults();
    c.serviceBase = serviceBase;
    return c;
}

std::unique_ptr<TForm1> makeForm(const QString &serviceBase, bool show)
{
    auto form = std::make_unique<TForm1>(configFor(serviceBase));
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
        }
    });
    timer->start();
}

} // namespace GuiTest
