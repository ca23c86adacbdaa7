#include "core/SettingsStore.h"
#include "core/SettingsStoreBackend.h"

#include "base/AppError.h"
#include "core/ClientCode.h"

#include <QDateTime>
#include <QMap>
#include <QScopeGuard>
#include <QSettings>

#include <iterator>

using namespace SettingsStoreBackend;

namespace {

const Value kSaveOrder[] = {
    {"alipay", &ClientState::alipay},
    {"rndcode", &ClientState::rndcode},
    {"autologin", &ClientState::autologin},
    {"loginsee", &ClientState::loginsee},
    {"globalusername", &ClientState::globalusername},
    {"globalPassword", &ClientState::globalPassword},
};

QString readText(QSettings &s, const QString &name)
{
    if (!storedAsText(name))
        throw Unusable(QStringLiteral("设置文件中的 %1 不是文本值").arg(name));
    const QVariant v = s.value(name);
    if (!v.isValid())
        return QString();
    if (v.metaType().id() != QMetaType::QString && v.metaType().id() != QMetaType::QByteArray)
        throw Unusable(QStringLiteral("设置文件中的 %1 不是文本值").arg(name));
    const QString text = v.toString();
    // The code is sent with every request and keys every purchase: it follows the rule of a
    // code the service hands out.
    if (name == QLatin1String("rndcode") && !text.isEmpty() && !IsClientCode(text))
        throw Unusable(QStringLiteral("设置文件中的客户端编号无法使用"));
    return text;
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

QString SettingsStoreBackend::openFailed()
{
    return QStringLiteral("无法打开设置 %1").arg(SettingsStore::location());
}

QString SettingsStoreBackend::asideStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

namespace SettingsStore {

void Load(ClientState &state, LoadRecord *record)
{
    LoadRecord local;
    LoadRecord &r = record ? *record : local;
    r.read.clear();
    r.unreadable = false;
    auto finishRecord = qScopeGuard([&] {
        r.loaded = ClientState();
        for (const Value &v : kLoadOrder)
            r.loaded.*v.field = state.*v.field;
    });

    useOwnStore();
    try {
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
                    // Not usable either: it stays unread and is never written over.
                }
            }
            throw;
        }
    } catch (const Unusable &) {
        r.unreadable = mayBeSetAside();
        throw;
    } catch (const Unreadable &e) {
        // Nothing of it is read and nothing written over (the box adds the closing stop). The
        // code the run uses keys every purchase it makes: it goes at once into a store beside
        // the old one, where the buyer finds it, with whatever else the run saves.
        if (state.rndcode.isEmpty())
            state.rndcode = GenerateClientCode();
        QString where;
        try {
            where = keepBeside();
            SaveValue(QStringLiteral("rndcode"), state.rndcode);
        } catch (const AppError &) {
            useOwnStore();
            throw AppError(e.message() + QStringLiteral("，本次运行的设置不会保存。"));
        }
        for (const Value &v : kLoadOrder)
            r.read.append(QString::fromLatin1(v.name));
        throw AppError(e.message()
                       + QStringLiteral("，本次运行的设置和客户码 %1 保存在 %2 中。").arg(state.rndcode, where));
    }
}

QString SetAside(const ClientState &state, LoadRecord &record)
{
    // What the load did not come to, where the store still opens and the value is usable as
    // stored, goes on into the new store as it was: one broken value costs only itself.
    QMap<QString, QString> carried;
    try {
        auto old = openStore(Access::Read);
        for (const Value &v : kLoadOrder) {
            const QString name = QString::fromLatin1(v.name);
            if (record.read.contains(name) || !old->contains(name))
                continue;
            try {
                carried.insert(name, readText(*old, name));
            } catch (const AppError &) {
                // Unusable: left out, kept in the old store only.
            }
        }
    } catch (const AppError &) {
        // Nothing in it can be trusted (it cannot be read, or holds what the program never
        // writes): the new store holds what the run holds.
    }

    const QString aside = moveAside();
    // The run writes every value of the new store from now on, except those carried over,
    // which it writes only once it has changed them.
    record.read.clear();
    record.loaded = ClientState();
    for (const Value &v : kLoadOrder) {
        const QString name = QString::fromLatin1(v.name);
        if (!carried.contains(name))
            record.read.append(name);
        record.loaded.*v.field = state.*v.field;
    }
    record.unreadable = false;
    try {
        auto s = openStore(Access::Write);
        for (const Value &v : kSaveOrder) {
            const QString name = QString::fromLatin1(v.name);
            s->setValue(name, carried.contains(name) ? carried.value(name) : state.*v.field);
        }
        finish(*s);
    } catch (const AppError &) {
        // Written again by the next save; the old store is safe aside either way.
    }
    return aside;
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
