#include "SettingsFiles.h"

#include "core/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace SettingsFiles {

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

} // namespace SettingsFiles
