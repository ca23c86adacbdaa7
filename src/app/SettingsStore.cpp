/*
 * Moves the client's persisted texts between ClientState and a QSettings store. Load, Save and
 * SaveValue each open the store afresh through openStore, which outside Windows first makes sure
 * an owner-only INI file exists. The two writers end in finish, which turns a failed write into an
 * AppError. No store object outlives its call.
 */
#include "app/SettingsStore.h"

#include "platform/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace {

std::unique_ptr<QSettings> openStore()
{
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\dealkeep"),
                                       QSettings::NativeFormat);
#else
    const QString path = SettingsStore::location();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile())
        throw AppError(QStringLiteral("Failed to open key \\Software\\dealkeep: %1 is not a file").arg(path));
    if (!QFileInfo::exists(path)) {
        // Create it empty and private before anything is written into it.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            throw AppError(QStringLiteral("Failed to create key \\Software\\dealkeep: %1").arg(f.errorString()));
        f.close();
    }
    // Repeated at each opening, so a file that already existed with wider permissions is narrowed
    // too.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    auto s = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // Only an access error stops the opening; a malformed file passes here, while finish accepts
    // no error at all.
    if (s->status() == QSettings::AccessError)
        throw AppError(QStringLiteral("Failed to open key \\Software\\dealkeep"));
    return s;
#endif
}

QString readText(QSettings &s, const QString &name)
{
    const QVariant v = s.value(name);
    if (!v.isValid())
        return QString();
    // An INI value with an unquoted comma, such as a,b, is read as a string list and so ends here.
    if (v.metaType().id() != QMetaType::QString && v.metaType().id() != QMetaType::QByteArray)
        throw AppError(QStringLiteral("Invalid data type for '%1'").arg(name));
    return v.toString();
}

void finish(QSettings &s)
{
    // setValue only queues the change; the status tells of the write once sync has run.
    s.sync();
    if (s.status() != QSettings::NoError)
        throw AppError(QStringLiteral("Failed to set data for key \\Software\\dealkeep"));
#ifndef Q_OS_WIN
    // Writing may have replaced the file, so its permissions are set again.
    QFile::setPermissions(s.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
}

} // namespace

namespace SettingsStore {

QString location()
{
#ifdef Q_OS_WIN
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\dealkeep");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/dealkeep.ini");
#endif
}

void Load(ClientState &state)
{
    auto s = openStore();
    // The order matters because readText can throw midway: if "loginsee" is not text, autologin is
    // already replaced and the other five fields keep their old values.
    const struct { const char *name; QString ClientState::*field; } order[] = {
        {"autologin", &ClientState::autologin},
        {"loginsee", &ClientState::loginsee},
        {"globalusername", &ClientState::globalusername},
        {"globalPassword", &ClientState::globalPassword},
        {"alipay", &ClientState::alipay},
        {"rndcode", &ClientState::rndcode},
    };
    for (const auto &v : order) {
        const QString text = readText(*s, QString::fromLatin1(v.name));
        if (!text.isEmpty())
            state.*v.field = text;
    }
}

void Save(const ClientState &state)
{
    auto s = openStore();
    s->setValue(QStringLiteral("alipay"), state.alipay);
    s->setValue(QStringLiteral("rndcode"), state.rndcode);
    s->setValue(QStringLiteral("autologin"), state.autologin);
    s->setValue(QStringLiteral("loginsee"), state.loginsee);
    s->setValue(QStringLiteral("globalusername"), state.globalusername);
    s->setValue(QStringLiteral("globalPassword"), state.globalPassword);
    finish(*s);
}

void SaveValue(const QString &name, const QString &value)
{
    auto s = openStore();
    s->setValue(name, value);
    finish(*s);
}

} // namespace SettingsStore
