// kestrova_test_notifications: a desktop notification service for end-to-end tests of the
// client on a private session bus (dbus-run-session). It owns org.freedesktop.Notifications,
// appends the body of every notice it is sent to FILE as one line (written and closed at once,
// so a test can read it while this runs), and prints "ready" on its standard output once the
// name is its own. With --click it also clicks each notice's default action, as a buyer would.
//   kestrova_test_notifications FILE [--click]

#include "NotificationService.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool click = args.removeAll(QStringLiteral("--click")) > 0;
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: kestrova_test_notifications FILE [--click]\n");
        return 2;
    }
    const QString path = args.first();

    NotificationService service;
    QObject::connect(&service, &NotificationService::notified, &app, [&](uint id, const QString &body) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            std::fprintf(stderr, "kestrova_test_notifications: cannot write %s\n", qPrintable(path));
            QCoreApplication::exit(1);
            return;
        }
        file.write(body.toUtf8() + '\n');
        file.close();
        if (click) {
            service.invokeAction(id);
            service.closeNotice(id);
        }
    });
    if (!service.start()) {
        std::fprintf(stderr, "kestrova_test_notifications: %s\n", qPrintable(service.lastError()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
