#include "core/SettingsStore.h"

#include "base/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>

#include <iterator>
#include <memory>

namespace {

struct Value
{
    const char *name;
    QString ClientState::*field;
};

const Value kLoadOrder[] = {
    {"autologin", &ClientState::autologin},
    {"loginsee", &ClientState::loginsee},
    {"globalusername", &ClientState::globalusername},
    {"globalPassword", &ClientState::globalPassword},
    {"alipay", &ClientState::alipay},
    {"rndcode", &ClientState::rndcode},
};

const Value kSaveOrder[] = {
    {"alipay", &ClientState::alipay},
    {"rndcode", &ClientState::rndcode},
    {"autologin", &ClientState::autologin},
    {"loginsee", &ClientState::loginsee},
    {"globalusername", &ClientState::globalusername},
    {"globalPassword", &ClientState::globalPassword},
};

enum class Access { Read, Write };

#ifndef Q_OS_WIN
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
#endif

std::unique_ptr<QSettings> openStore(Access access)
{
#ifdef Q_OS_WIN
    Q_UNUSED(access);
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\dealkeep"),
                                       QSettings::NativeFormat);
#else
    const QString path = SettingsStore::location();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw AppError(QStringLiteral("Failed to open key \\Software\\dealkeep: %1 is not a file").arg(path));
    if (!info.exists()) {
        // Created empty and private before anything is written into it.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw AppError(QStringLiteral("Failed to create key \\Software\\dealkeep: %1").arg(f.errorString()));
        f.close();
    } else {
        // The "user" flags stand for whoever runs the program; only the file's own mode counts.
        const QFileDevice::Permissions mode = info.permissions()
            & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        if (mode & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            QFile::setPermissions(path, mode & ~kOthers);
        // The owner made it read-only: that holds for this program too, whoever runs it.
        if (access == Access::Write && !(mode & QFileDevice::WriteOwner))
            throw AppError(QStringLiteral("Failed to set data for key \\Software\\dealkeep: %1 is read-only").arg(path));
    }
    {
        // Kestrova writes texts only. A serialized object ("@Variant(...)") was put there by
        // hand or by another program, and Qt's reader would allocate whatever sizes it names.
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("@Variant("))
            throw AppError(QStringLiteral("Failed to open key \\Software\\dealkeep: %1 holds values this program does not write")
                               .arg(path));
    }
    auto s = std::make_unique<QSettings>(path, QSettings::IniFormat);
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
    if (v.metaType().id() != QMetaType::QString && v.metaType().id() != QMetaType::QByteArray)
        throw AppError(QStringLiteral("Invalid data type for '%1'").arg(name));
    return v.toString();
}

void finish(QSettings &s)
{
    // A file is replaced whole (written beside it, then renamed), keeping its mode.
    s.sync();
    if (s.status() != QSettings::NoError)
        throw AppError(QStringLiteral("Failed to set data for key \\Software\\dealkeep"));
}

void write(const ClientState &state, const QStringList *only)
{
    auto s = openStore(Access::Write);
    for (const Value &v : kSaveOrder) {
        const QString name = QString::fromLatin1(v.name);
        if (!only || only->contains(name))
            s->setValue(name, state.*v.field);
    }
    finish(*s);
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

void Load(ClientState &state, LoadRecord *record)
{
    LoadRecord local;
    LoadRecord &r = record ? *record : local;
    r.read.clear();
    auto finishRecord = qScopeGuard([&] {
        r.loaded = ClientState();
        for (const Value &v : kLoadOrder)
            r.loaded.*v.field = state.*v.field;
    });

    auto s = openStore(Access::Read);
    auto readInto = [&](const Value &v) {
        const QString name = QString::fromLatin1(v.name);
        const QString text = readText(*s, name);
        r.read.append(name);
        if (!text.isEmpty())
            state.*v.field = text;
    };
    try {
        for (const Value &v : kLoadOrder)
            readInto(v);
    } catch (const AppError &) {
        const Value &code = kLoadOrder[std::size(kLoadOrder) - 1];
        if (!r.read.contains(QString::fromLatin1(code.name))) {
            try {
                readInto(code);
            } catch (const AppError &) {
                // Not text either: it stays unread and is never written over.
            }
        }
        throw;
    }
}

void Save(const ClientState &state)
{
    write(state, nullptr);
}

void Save(const ClientState &state, const LoadRecord &record)
{
    QStringList names = record.read;
    for (const Value &v : kSaveOrder) {
        if (state.*v.field != record.loaded.*v.field)
            names.append(QString::fromLatin1(v.name));
    }
    write(state, &names);
}

void SaveValue(const QString &name, const QString &value)
{
    auto s = openStore(Access::Write);
    s->setValue(name, value);
    finish(*s);
}

} // namespace SettingsStore
