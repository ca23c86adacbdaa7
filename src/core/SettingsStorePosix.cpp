// The settings store as the INI file $XDG_CONFIG_HOME/dealkeep.ini: its modes, the links in its
// place and the rename that sets it aside (built everywhere but Windows).

#include "core/SettingsStore.h"
#include "core/SettingsStoreBackend.h"

#include "core/ClientCode.h"
#include "core/IniScanner.h"
#include "core/LockFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace SettingsStoreBackend;

namespace {

constexpr mode_t kOthersMayRead = S_IRGRP | S_IROTH;

IniScanner::Scan scanIni(QByteArrayView data)
{
    QList<QByteArrayView> keys;
    for (const Value &v : kLoadOrder)
        keys.append(QByteArrayView(v.name));
    return IniScanner::scan(data, keys);
}

// A link in the store's place is followed only to a regular file that holds these settings and
// nothing else (a link kept with other configuration files): all six readable as text, the
// client code usable. Writing through a link replaces its target, so to anything else it is
// never followed.
bool holdsOnlyOurSettings(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const IniScanner::Scan scan = scanIni(f.readAll());
    f.close();
    if (scan.serialized || scan.foreign)
        return false;
    QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError)
        return false;
    for (const QString &key : s.allKeys()) {
        const QVariant v = s.value(key);
        if (v.metaType().id() != QMetaType::QString)
            return false;
        if (key == QLatin1String("rndcode") && !v.toString().isEmpty() && !IsClientCode(v.toString()))
            return false;
    }
    return true;
}

// Renames without ever replacing an entry already there.
bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    struct stat st = {};
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

} // namespace

namespace SettingsStoreBackend {

std::unique_ptr<QSettings> openStore(Access access)
{
    const QString path = SettingsStore::location();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    struct stat st = {};
    const bool exists = ::lstat(native.constData(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || !holdsOnlyOurSettings(path))
            throw Unusable(QStringLiteral("设置文件 %1 是指向其他文件的链接").arg(path));
    } else if (exists && !S_ISREG(st.st_mode)) {
        throw AppError(QStringLiteral("设置文件 %1 不是文件，本次运行的设置不会保存。").arg(path));
    }
    if (!exists) {
        // Created empty and private before anything is written into it.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw AppError(QStringLiteral("无法创建设置文件 %1（%2），本次运行的设置不会保存。").arg(path, f.errorString()));
        f.close();
    } else {
        // Only the file's own mode counts, whoever runs the program.
        if (st.st_mode & kOthersMayRead)
            ::chmod(native.constData(), st.st_mode & 0700);
        // The owner made it read-only: that holds for this program too, whoever runs it (root
        // included).
        if (access == Access::Write && !(st.st_mode & S_IWUSR))
            throw AppError(QStringLiteral("Failed to set data for key \\Software\\dealkeep: %1 is read-only").arg(path));
    }
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw Unusable(QStringLiteral("设置文件 %1 无法读取（%2）").arg(path, f.errorString()));
        // Writing parses every value in the file too, so any object anywhere in it is refused.
        if (scanIni(f.readAll()).serialized)
            throw Unusable(QStringLiteral("设置文件 %1 含有本程序不写入的值").arg(path));
    }
    // A lock left by a killed run would hold every write up for Qt's 30 s stale time.
    LockFiles::RemoveStale(path + QStringLiteral(".lock"));
    auto s = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (s->status() == QSettings::AccessError)
        throw AppError(openFailed() + QStringLiteral("，本次运行的设置不会保存。"));
    return s;
}

// A regular file whose owner has not made it read-only, or a link (moved as a link); never a
// folder or another kind of entry.
bool mayBeSetAside()
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(SettingsStore::location()).constData(), &st) != 0)
        return false;
    return S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR));
}

QString moveAside()
{
    const QString path = SettingsStore::location();
    const QByteArray from = QFile::encodeName(path);
    struct stat st = {};
    if (::lstat(from.constData(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        throw AppError(QStringLiteral("无法移走 %1：它不是文件").arg(path));
    const QString stamp = asideStamp();
    for (int n = 1;; ++n) {
        QString aside = path + QStringLiteral(".unreadable-") + stamp;
        if (n > 1)
            aside += QStringLiteral("-%1").arg(n);
        const QByteArray to = QFile::encodeName(aside);
        if (renameNoReplace(from, to)) {
            // The renamed entry itself: a link is moved as a link, and its target never touched.
            struct stat moved = {};
            if (::lstat(to.constData(), &moved) == 0 && S_ISREG(moved.st_mode))
                ::chmod(to.constData(), S_IRUSR | S_IWUSR);
            return aside;
        }
        if (errno != EEXIST || n >= 100)
            throw AppError(QStringLiteral("无法移走 %1：%2").arg(path, qt_error_string(errno)));
    }
}

// Qt's INI reader tells texts from other values itself (readText).
bool storedAsText(const QString &)
{
    return true;
}

// A file that cannot be read is renamed aside like any other (Unreadable is the registry's).
QString keepBeside()
{
    throw AppError(QStringLiteral("Failed to create key \\Software\\dealkeep"));
}

void useOwnStore()
{
}

} // namespace SettingsStoreBackend

QString SettingsStore::location()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/dealkeep.ini");
}
