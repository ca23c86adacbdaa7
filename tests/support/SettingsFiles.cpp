#include "SettingsFiles.h"

#include "core/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace SettingsFiles {

QString settingsPath()
{
    return SettingsStore::location();
}

QSettings::Format storeFormat()
{
#ifdef Q_OS_WIN
    return QSettings::NativeFormat;
#else
    return QSettings::IniFormat;
#endif
}

void writeSettings(const QMap<QString, QString> &values)
{
    removeSettings();
    if (values.isEmpty())
        return;
#ifndef Q_OS_WIN
    QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
#endif
    QSettings s(settingsPath(), storeFormat());
    for (auto it = values.begin(); it != values.end(); ++it)
        s.setValue(it.key(), it.value());
    s.sync();
}

QVariantMap storedValues()
{
    QVariantMap out;
    QSettings s(settingsPath(), storeFormat());
    for (const QString &k : s.allKeys())
        out.insert(k, s.value(k));
    return out;
}

QMap<QString, QString> readSettings()
{
    QMap<QString, QString> out;
    const QVariantMap stored = storedValues();
    for (auto it = stored.begin(); it != stored.end(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

#ifdef Q_OS_WIN
void removeSettings()
{
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\dealkeep");
}

void writeRawSettings(const QList<QPair<QString, QString>> &values, const QString &nonText)
{
    removeSettings();
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\dealkeep", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        qFatal("cannot create the settings key");
    for (const auto &v : values) {
        const std::wstring name = v.first.toStdWString();
        if (v.first == nonText) {
            const DWORD number = 12;
            ::RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number), sizeof number);
        } else {
            const std::wstring text = v.second.toStdWString();
            ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                             DWORD((text.size() + 1) * sizeof(wchar_t)));
        }
    }
    ::RegCloseKey(key);
}
#else
void removeSettings()
{
    QFile::setPermissions(settingsPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(settingsPath());
}

void writeRawSettings(const QList<QPair<QString, QString>> &values, const QString &nonText)
{
    QByteArray content = "[General]\n";
    for (const auto &v : values)
        content += v.first.toUtf8() + "=" + (v.first == nonText ? QByteArray("1, 2") : v.second.toUtf8()) + "\n";
    removeSettings();
    QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
    QFile f(settingsPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        qFatal("cannot write the settings file");
}
#endif

AppConfig configFor(const QString &serviceBase)
{
    AppConfig c = AppConfig::defaults();
    c.serviceBase = serviceBase;
    return c;
}

} // namespace SettingsFiles
