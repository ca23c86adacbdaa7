#pragma once
// The test's own settings file and configuration, without any widget: tests with and without a
// window share them.

#include "core/AppConfig.h"

#include <QMap>
#include <QString>

namespace SettingsFiles {

// Replaces the settings file with exactly these values (none: no file at all).
void writeSettings(const QMap<QString, QString> &values);
QMap<QString, QString> readSettings();
QString settingsPath();

AppConfig configFor(const QString &serviceBase);

} // namespace SettingsFiles
