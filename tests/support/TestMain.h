#pragma once
// A QTEST_MAIN that prepares the application as the program does (embedded-browser
// attributes, sandbox only off for root) and isolates settings in test mode.

#include "platform/Startup.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

#define KESTROVA_TEST_MAIN(TestObject)                  \
    int main(int argc, char *argv[])                    \
    {                                                   \
        Startup::PrepareApplication();                  \
        QApplication app(argc, argv);                   \
        QApplication::setApplicationName("Kestrova");   \
        QTEST_SET_MAIN_SOURCE_PATH                      \
        TestObject tc;                                  \
        return QTest::qExec(&tc, argc, argv);           \
    }
