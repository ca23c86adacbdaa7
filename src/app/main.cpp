#include "core/AppConfig.h"
#include "app/Unit1.h"
#include "base/LocalText.h"
#include "platform/AppIcon.h"
#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"
#include "platform/Startup.h"
#include "platform/Translations.h"
#include "platform/UiFont.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cstring>

namespace {

// kestrova --quit: ends the Kestrova this user runs, as its tray's 退出 would, before the
// installer or the uninstaller touches its files. 0 once none runs; 1 if one still does.
// No window system: the installer may run where there is no display.
int quitRunning(int &argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    SingleInstance instance(QFileInfo(AppConfig::configFilePath()).absolutePath());
    return instance.quitRunning() ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--quit") == 0)
        return quitRunning(argc, argv);

    // Before anything else: a termination signal from here on ends the program the normal way.
    Startup::CatchTerminationSignals();
    Startup::PrepareApplication();
    QApplication app(argc, argv);
    Startup::CloseOnTermination();
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    // The system's UI font for Chinese (Windows), before any box or window is made.
    UiFont::Apply();
    // The icon is decoded and sent to the window system once the event loop runs, while the
    // first window waits for the server to show it, rather than ahead of that window.
    QTimer::singleShot(0, &app, [] { QApplication::setWindowIcon(AppIcon()); });
    Translations::InstallChinese();

    // A second start brings the running window up instead of running beside it.
    SingleInstance instance(QFileInfo(AppConfig::configFilePath()).absolutePath());
    switch (instance.claim()) {
    case SingleInstance::Claim::First:
        break;
    case SingleInstance::Claim::Activated:
        return 0;
    case SingleInstance::Claim::Unanswered:
        MessageBox::warning(nullptr, QStringLiteral("Kestrova 已在运行，但没有响应。"), QStringLiteral("Kestrova"));
        return 1;
    }
    QPointer<QWidget> mainWindow;
    QObject::connect(&instance, &SingleInstance::activationRequested, &app,
                     [&mainWindow] { SingleInstance::BringToFront(mainWindow); });
    // The installer's and the uninstaller's request: the program ends as on a termination
    // signal, whatever box or dialog is open, the settings written.
    QObject::connect(&instance, &SingleInstance::quitRequested, &app, &Startup::EndProgram);

    QString configError;
    const AppConfig config = AppConfig::load(&configError);
    LocalText::setCodePage(config.codePage);
    if (!configError.isEmpty())
        MessageBox::warning(nullptr, configError, QStringLiteral("Kestrova"));

    TForm1 form(config);
    mainWindow = &form;
    return Startup::RunMainWindow(&form);
}
