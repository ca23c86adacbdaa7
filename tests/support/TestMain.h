#pragma once
// A QTEST_MAIN that prepares the application as the program does (embedded-browser
// attributes, sandbox only off for root) and keeps the tests off the user's own settings
// (TestHome.h).

#include "TestHome.h"
#include "platform/Startup.h"

#include <QApplication>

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
