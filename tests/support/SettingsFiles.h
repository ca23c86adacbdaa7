#pragma once
// The test's own settings file and configuration, without any widget: tests with and without a
// window share them.

#include "core/AppConfig.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace SettingsFiles {

// Replaces the settings file with exactly these values (none: no file at all).
void writeSettings(const QMap<QString, QString> &values);
QMap<QString, QString> readSettings();
QString settingsPath();
// The store's own format: the registry on Windows, an INI file elsewhere.
QSettings::Format storeFormat();

// The store as a hand or another program may leave it: the texts given, and the value named
// `nonText` of a type that is not text (an unquoted list in the file, a number in the registry).
void writeRawSettings(const QList<QPair<QString, QString>> &values, const QString &nonText = QString());
// Every stored value as the store's reader sees it (a list or a number stays one).
QVariantMap storedValues();
// No store at all (a file made read-only is removed too, a link as a link), and none set aside.
void removeSettings();

// The stores the program set aside, each named as it names it: a file or link beside the
// settings file, a key beside the settings key.
QStringList setAsideLocations();
// A store exactly as it lies, without Qt's reader: a file's bytes ("link to <target>" for a
// link), or a key's values with their registry types and raw data. Empty when there is none.
QByteArray rawStore(const QString &location);

AppConfig configFor(const QString &serviceBase);

} // namespace SettingsFiles
