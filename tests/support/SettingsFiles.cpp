/*
 * Sets up, reads, lists and deletes the settings store from outside the program, so a test can
 * arrange a state and inspect what was left behind. Typed values go through QSettings, while the
 * raw functions use the registry API or plain files and so exist once for each platform. Both
 * writing functions call removeSettings() first, which clears the store and the copies set aside,
 * so that old values never mix with new ones. The functions share no variables: what links them is
 * the store itself, and the location strings that setAsideLocations() returns and rawStore()
 * accepts.
 */
#include "SettingsFiles.h"

#include "core/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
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
    // Stops before a QSettings is built, so an empty map leaves the store absent rather than
    // present and empty.
    if (values.isEmpty())
        return;
#ifndef Q_OS_WIN
    QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
#endif
    QSettings s(settingsPath(), storeFormat());
    for (auto it = values.begin(); it != values.end(); ++it)
        s.setValue(it.key(), it.value());
    // Writes the values out now, so that a reader opened next finds them.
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

// Flattens storedValues() to text. A list of two items, such as the one writeRawSettings() can
// leave in the file, has no single text and comes out empty here, so use storedValues() to check
// types.
QMap<QString, QString> readSettings()
{
    QMap<QString, QString> out;
    const QVariantMap stored = storedValues();
    for (auto it = stored.begin(); it != stored.end(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

#ifdef Q_OS_WIN
namespace {

// setAsideLocations() puts this prefix on and rawStore() takes it off again, because the registry
// calls want the path below the root key.
const QString kRoot = QStringLiteral("HKEY_CURRENT_USER\\");

// Gathers the complete list before returning, so that removeSettings() can delete keys without
// shifting the indexes of a running enumeration. The paths are relative to the current user's root
// key.
QStringList asideKeyNames()
{
    QStringList out;
    HKEY software = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &software) != ERROR_SUCCESS)
        return out;
    // A registry key name has at most 255 characters, so this holds one with its ending NUL.
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        // The call overwrites size with the length of the name found, so the capacity has to be
        // set again in each round.
        DWORD size = 256;
        if (::RegEnumKeyExW(software, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const QString key = QString::fromWCharArray(name, int(size));
        if (key.startsWith(QLatin1String("dealkeep.unreadable-")))
            out.append(QStringLiteral("Software\\") + key);
    }
    ::RegCloseKey(software);
    out.sort();
    return out;
}

} // namespace

void removeSettings()
{
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\dealkeep");
    for (const QString &key : asideKeyNames())
        ::RegDeleteTreeW(HKEY_CURRENT_USER, key.toStdWString().c_str());
}

QStringList setAsideLocations()
{
    QStringList out;
    for (const QString &key : asideKeyNames())
        out.append(kRoot + key);
    return out;
}

// Gives one line per value, name=type:hex, sorted by name through the map so that two dumps can be
// compared. A REG_DWORD of 12 named n becomes "n=4:0c000000": type 4, then the bytes in
// little-endian order.
QByteArray rawStore(const QString &location)
{
    if (!location.startsWith(kRoot))
        return QByteArray();
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, location.mid(kRoot.size()).toStdWString().c_str(), 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return QByteArray();
    QMap<QString, QByteArray> values;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = 256, type = 0, dataSize = 0;
        // With no data buffer this call reports just the type and the size; the second one fetches
        // the bytes.
        if (::RegEnumValueW(key, i, name, &nameSize, nullptr, &type, nullptr, &dataSize) != ERROR_SUCCESS)
            break;
        QByteArray data(qsizetype(dataSize), '\0');
        // The first call replaced the capacity with the length of the name, which leaves no room
        // for the ending NUL.
        nameSize = 256;
        ::RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &dataSize);
        values.insert(QString::fromWCharArray(name, int(nameSize)),
                      QByteArray::number(qulonglong(type)) + ":" + data.toHex());
    }
    ::RegCloseKey(key);
    QByteArray out;
    for (auto it = values.begin(); it != values.end(); ++it)
        out += it.key().toUtf8() + "=" + it.value() + "\n";
    // Keeps a key that exists without values apart from a missing key, which gives an empty
    // result.
    return out.isEmpty() ? QByteArray("(empty key)") : out;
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
            // The size is in bytes and includes the ending NUL: "ab" is stored as (2 + 1) * 2 = 6
            // bytes.
            const std::wstring text = v.second.toStdWString();
            ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                             DWORD((text.size() + 1) * sizeof(wchar_t)));
        }
    }
    ::RegCloseKey(key);
}
#else
namespace {

void removeEntry(const QString &path)
{
    // A link goes as a link: whatever it points to is never touched.
    struct stat st = {};
    const QByteArray native = QFile::encodeName(path);
    // lstat looks at the link itself, so a link whose target is gone is still found and removed.
    if (::lstat(native.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
        return;
    ::unlink(native.constData());
}

} // namespace

void removeSettings()
{
    // The copies are found by the store's name, not through the store, so removing it first does
    // not hide them.
    removeEntry(settingsPath());
    for (const QString &aside : setAsideLocations())
        removeEntry(aside);
}

QStringList setAsideLocations()
{
    const QFileInfo store(settingsPath());
    QStringList out;
    // For a store named a.ini this matches a.ini.unreadable-1. QDir::System is needed to list
    // links whose target is missing, and QDir::Hidden to list names that begin with a dot.
    const QStringList names = QDir(store.absolutePath())
                                  .entryList({store.fileName() + QStringLiteral(".unreadable-*")},
                                             QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                             QDir::Name);
    for (const QString &name : names)
        out.append(store.absolutePath() + QLatin1Char('/') + name);
    return out;
}

QByteArray rawStore(const QString &location)
{
    // The link test comes first, because opening the path would follow the link and return the
    // target's bytes.
    const QFileInfo info(location);
    if (info.isSymLink())
        return "link to " + QFile::encodeName(info.symLinkTarget());
    QFile f(location);
    const QFileDevice::Permissions mode = f.permissions();
    // A file even its owner may not read (root reads it all the same).
    if (!(mode & QFileDevice::ReadOwner))
        f.setPermissions(mode | QFileDevice::ReadOwner);
    const QByteArray content = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    // Puts the old mode back, so that looking at the file does not change what a later check sees.
    if (!(mode & QFileDevice::ReadOwner))
        f.setPermissions(mode);
    return content;
}

void writeRawSettings(const QList<QPair<QString, QString>> &values, const QString &nonText)
{
    // Keys under [General] are read back without a group prefix. Values are joined in without
    // quoting or escaping, which is why the bare comma in "1, 2" makes QSettings see a list.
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
