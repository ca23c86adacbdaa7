/*
 * Looks for Qt's own Chinese catalogs in Qt's translations folder and installs the ones that load;
 * the result reports on qtbase alone.
 */
#include "platform/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace Translations {

bool InstallChinese()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    bool base = false;
    for (const char *catalog : {"qtbase", "qtwebengine"}) {
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(chinese, QString::fromLatin1(catalog), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            // Sticky: qtbase comes first in the list, and a missing qtwebengine after it must not
            // turn the result back to false.
            base = base || qstrcmp(catalog, "qtbase") == 0;
        } else {
            delete translator;
        }
    }
    return base;
}

} // namespace Translations
