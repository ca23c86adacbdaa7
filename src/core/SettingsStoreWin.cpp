// The settings store as the registry key HKEY_CURRENT_USER\Software\dealkeep: its values checked
// before Qt reads them, and the copy that sets it aside (built on Windows only).

#include "core/SettingsStore.h"
#include "core/SettingsStoreBackend.h"

#include "core/IniScanner.h"

#include <QScopeGuard>

#include <string>

#include <qt_windows.h>

using namespace SettingsStoreBackend;

namespace {

const QString kOwnKey = QStringLiteral("Software\\dealkeep");

// The key the run reads and writes: its own, or one begun beside it (keepBeside).
QString g_storeKey = kOwnKey;

std::wstring storeKeyName()
{
    return g_storeKey.toStdWString();
}

// The key is there, but this user may not read it: Qt's reader would take every value for
// missing, and a write would replace what it never read.
bool keyDeniesReading()
{
    HKEY key = nullptr;
    const LSTATUS rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, storeKeyName().c_str(), 0, KEY_READ, &key);
    if (rc == ERROR_SUCCESS) {
        ::RegCloseKey(key);
        return false;
    }
    return rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND;
}

// The registry values as Qt's reader decodes them: a text value (REG_SZ, REG_EXPAND_SZ,
// REG_BINARY, REG_NONE) goes through the same object syntax as an INI value, a REG_MULTI_SZ
// through the list rule; Qt reads only the values asked for, and writes without reading, so
// only the six names matter.
bool registryHoldsSerializedObject()
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, storeKeyName().c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    const auto closeKey = qScopeGuard([&] { ::RegCloseKey(key); });
    for (const Value &v : kLoadOrder) {
        const std::wstring name = QString::fromLatin1(v.name).toStdWString();
        DWORD type = 0;
        DWORD size = 0;
        if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            continue;
        QByteArray data(qsizetype(size) + 4, '\0');
        DWORD got = size;
        if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &got)
            != ERROR_SUCCESS)
            continue;
        const auto *chars = reinterpret_cast<const char16_t *>(data.constData());
        const qsizetype count = qsizetype(got / 2);
        switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            qsizetype n = 0;
            while (n < count && chars[n])
                ++n;
            if (IniScanner::isSerializedObject(QStringView(chars, n)))
                return true;
            break;
        }
        case REG_BINARY:
        case REG_NONE:
            if (IniScanner::isSerializedObject(QStringView(chars, count)))
                return true;
            break;
        case REG_MULTI_SZ: {
            QStringList list;
            qsizetype at = 0;
            while (at < count && chars[at]) {
                qsizetype end = at;
                while (end < count && chars[end])
                    ++end;
                list.append(QString::fromUtf16(chars + at, end - at));
                at = end + 1;
            }
            if (IniScanner::holdsSerializedObject(list))
                return true;
            break;
        }
        default:
            break;
        }
    }
    return false;
}

} // namespace

namespace SettingsStoreBackend {

std::unique_ptr<QSettings> openStore(Access access)
{
    if (keyDeniesReading()) {
        if (access == Access::Write)
            throw AppError(QStringLiteral("Failed to set data for key \\%1: it cannot be read").arg(g_storeKey));
        throw Unreadable(QStringLiteral("无法读取设置 HKEY_CURRENT_USER\\%1").arg(g_storeKey));
    }
    if (access == Access::Read && registryHoldsSerializedObject())
        throw Unusable(QStringLiteral("设置 HKEY_CURRENT_USER\\%1 含有本程序不写入的值").arg(g_storeKey));
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\") + g_storeKey, QSettings::NativeFormat);
}

// The program writes texts only (REG_SZ); Qt's reader would make a text of a REG_BINARY,
// REG_EXPAND_SZ or REG_NONE value too, and a save would write that back as a REG_SZ.
bool storedAsText(const QString &name)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, storeKeyName().c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return true;
    const auto closeKey = qScopeGuard([&] { ::RegCloseKey(key); });
    DWORD type = 0;
    const std::wstring wide = name.toStdWString();
    if (::RegQueryValueExW(key, wide.c_str(), nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
        return true;
    return type == REG_SZ;
}

// A key that cannot be read cannot be copied aside either: the run's settings go into a new key
// beside it, HKEY_CURRENT_USER\Software\dealkeep.run-<time>, which the buyer finds next to it
// in the registry editor and which is never read back on its own.
QString keepBeside()
{
    const QString stamp = asideStamp();
    for (int n = 1; n < 100; ++n) {
        QString name = kOwnKey + QStringLiteral(".run-") + stamp;
        if (n > 1)
            name += QStringLiteral("-%1").arg(n);
        const std::wstring wide = name.toStdWString();
        HKEY beside = nullptr;
        DWORD disposition = 0;
        const LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &beside, &disposition);
        if (rc != ERROR_SUCCESS)
            throw AppError(QStringLiteral("无法创建设置 HKEY_CURRENT_USER\\%1：%2").arg(name, qt_error_string(int(rc))));
        ::RegCloseKey(beside);
        if (disposition == REG_CREATED_NEW_KEY) {
            g_storeKey = name;
            return QStringLiteral("HKEY_CURRENT_USER\\") + name;
        }
    }
    throw AppError(QStringLiteral("无法创建设置 HKEY_CURRENT_USER\\Software\\dealkeep.run-%1").arg(stamp));
}

void useOwnStore()
{
    g_storeKey = kOwnKey;
}

bool mayBeSetAside()
{
    return true;
}

QString moveAside()
{
    const QString failed = QStringLiteral("无法移走设置 HKEY_CURRENT_USER\\Software\\dealkeep：%1");
    HKEY key = nullptr;
    LSTATUS rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\dealkeep", 0, KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS)
        throw AppError(failed.arg(qt_error_string(int(rc))));
    const auto closeKey = qScopeGuard([&] { ::RegCloseKey(key); });
    const QString stamp = asideStamp();
    for (int n = 1;; ++n) {
        QString name = QStringLiteral("Software\\dealkeep.unreadable-") + stamp;
        if (n > 1)
            name += QStringLiteral("-%1").arg(n);
        const std::wstring wide = name.toStdWString();
        HKEY aside = nullptr;
        DWORD disposition = 0;
        rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &aside,
                               &disposition);
        if (rc != ERROR_SUCCESS)
            throw AppError(failed.arg(qt_error_string(int(rc))));
        if (disposition == REG_OPENED_EXISTING_KEY) {
            ::RegCloseKey(aside);
            if (n >= 100)
                throw AppError(failed.arg(QStringLiteral("留下的旧设置已太多")));
            continue;
        }
        rc = ::RegCopyTreeW(key, nullptr, aside);
        ::RegCloseKey(aside);
        if (rc != ERROR_SUCCESS) {
            ::RegDeleteTreeW(HKEY_CURRENT_USER, wide.c_str());
            throw AppError(failed.arg(qt_error_string(int(rc))));
        }
        // The copy holds everything: the key itself starts empty.
        rc = ::RegDeleteTreeW(key, nullptr);
        const QString where = QStringLiteral("HKEY_CURRENT_USER\\") + name;
        if (rc != ERROR_SUCCESS)
            throw AppError(QStringLiteral("无法清空设置 HKEY_CURRENT_USER\\Software\\dealkeep（副本已留在 %1）：%2")
                               .arg(where, qt_error_string(int(rc))));
        return where;
    }
}

} // namespace SettingsStoreBackend

QString SettingsStore::location()
{
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\dealkeep");
}
