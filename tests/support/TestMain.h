#pragma once
// A QTEST_MAIN that prepares the application as the program does (embedded-browser
// attributes, sandbox only off for root) and keeps the tests off the user's own settings:
// Qt's test mode is on, so every standard folder lies under $HOME/.qttest (Windows:
// …/qttest), and the test runs only with a home of its own.
//
// Linux: ctest gives each test a home under the build folder (tests/CMakeLists.txt). A home is
// the test's own when it is set, is not the account's home in the user database, and holds
// every XDG_CONFIG_HOME / XDG_DATA_HOME / XDG_CACHE_HOME that is set. A test started by hand
// without one gets a private temporary home (removed at its end) before the application
// starts. The XDG variables are then pointed at the test-mode folders, so that the programs a
// test starts (the client, the notification service) read the same files as the test.
//
// Windows: the settings are the registry key HKEY_CURRENT_USER\Software\dealkeep, which test
// mode does not move. scripts/test-windows runs every test in a fresh Wine prefix of its own,
// with the key deleted before each program; elsewhere than under Wine a test refuses to run
// unless KESTROVA_TESTS_OWN_REGISTRY=1 says the key may be rewritten.

#include "platform/Startup.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace TestMain {

// The private home a test started by hand runs with, removed when the test ends.
class OwnHome
{
public:
    OwnHome() = default;
    OwnHome(const OwnHome &) = delete;
    OwnHome &operator=(const OwnHome &) = delete;
    ~OwnHome()
    {
        if (!m_made.isEmpty())
            QDir(m_made).removeRecursively();
    }

    // False, with a message on stderr, when the test must not run.
    bool prepare()
    {
#ifdef Q_OS_UNIX
        const QByteArray home = qgetenv("HOME");
        if (!isOwn(home)) {
            QByteArray folder = QDir::tempPath().toLocal8Bit() + "/kestrova-test-XXXXXX";
            if (!::mkdtemp(folder.data())) {
                std::fprintf(stderr, "test: HOME (%s) is not the test's own, and no private home could be made in %s\n",
                             home.constData(), qPrintable(QDir::tempPath()));
                return false;
            }
            m_made = QString::fromLocal8Bit(folder);
            for (const char *sub : {"/config", "/data", "/cache", "/runtime"})
                ::mkdir((folder + sub).constData(), 0700);
            qputenv("HOME", folder);
            qputenv("XDG_CONFIG_HOME", folder + "/config");
            qputenv("XDG_DATA_HOME", folder + "/data");
            qputenv("XDG_CACHE_HOME", folder + "/cache");
            qputenv("XDG_RUNTIME_DIR", folder + "/runtime");
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            std::fprintf(stderr, "test: HOME (%s) is not the test's own; running with the private home %s\n",
                         home.constData(), folder.constData());
        }
#endif
#ifdef Q_OS_WIN
        if (!QLibrary::resolve(QStringLiteral("ntdll"), "wine_get_version")
            && qgetenv("KESTROVA_TESTS_OWN_REGISTRY") != "1") {
            std::fprintf(stderr, "test: the tests rewrite HKEY_CURRENT_USER\\Software\\dealkeep. Run them under Wine "
                                 "(scripts/test-windows), or set KESTROVA_TESTS_OWN_REGISTRY=1 where that key may "
                                 "be lost.\n");
            return false;
        }
#endif
        QStandardPaths::setTestModeEnabled(true);
#ifdef Q_OS_UNIX
        // The programs the test starts have no test mode: they are told the same folders.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
        qputenv("XDG_DATA_HOME", QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)));
#endif
        return true;
    }

private:
#ifdef Q_OS_UNIX
    static QString canonical(const QByteArray &path)
    {
        const QString p = QFile::decodeName(path);
        const QString c = QFileInfo(p).canonicalFilePath();
        return c.isEmpty() ? QDir::cleanPath(p) : c;
    }

    static bool isOwn(const QByteArray &home)
    {
        if (home.isEmpty())
            return false;
        const QString ownHome = canonical(home);
        if (const passwd *account = ::getpwuid(::getuid()))
            if (ownHome == canonical(account->pw_dir))
                return false;
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QByteArray value = qgetenv(name);
            if (!value.isEmpty() && !(canonical(value) + QLatin1Char('/')).startsWith(ownHome + QLatin1Char('/')))
                return false;
        }
        return true;
    }
#endif

    QString m_made;
};

} // namespace TestMain

#define KESTROVA_TEST_MAIN(TestObject)                  \
    int main(int argc, char *argv[])                    \
    {                                                   \
        TestMain::OwnHome ownHome;                      \
        if (!ownHome.prepare())                         \
            return 2;                                   \
        Startup::PrepareApplication();                  \
        QApplication app(argc, argv);                   \
        QApplication::setApplicationName("Kestrova");   \
        QTEST_SET_MAIN_SOURCE_PATH                      \
        TestObject tc;                                  \
        return QTest::qExec(&tc, argc, argv);           \
    }
