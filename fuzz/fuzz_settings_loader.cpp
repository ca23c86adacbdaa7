// The settings loader on any dealkeep.ini: it must never crash, and a close after it writes
// back only what it read or the run changed. Each value it reports as read is stored again as
// read; each of the six it did not read is left exactly as the file held it; a client code the
// file held is never replaced.

#include "core/IniScanner.h"
#include "core/SettingsStore.h"
#include "base/AppError.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_dir;
quint64 g_count = 0;

const char *const kNames[] = {"autologin", "loginsee", "globalusername", "globalPassword", "alipay", "rndcode"};

QVariantMap stored(const QString &path)
{
    QVariantMap out;
    QSettings s(path, QSettings::IniFormat);
    for (const char *name : kNames) {
        if (s.contains(QLatin1String(name)))
            out.insert(QLatin1String(name), s.value(QLatin1String(name)));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (!g_dir) {
        g_dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(g_dir->path()));
    }
    const QString path = SettingsStore::location();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        f.write(reinterpret_cast<const char *>(bytes), qint64(size));
        // The INI reader keeps files it has read by name, size and time: a time of its own
        // for each input.
        f.setFileTime(QDateTime::fromSecsSinceEpoch(qint64(++g_count)), QFileDevice::FileModificationTime);
    }
    // A file holding serialized objects is one Qt's own reader would deserialize, which a
    // hostile file can make allocate without bound: the oracle never parses it, and the
    // loader must refuse it without reading a value.
    QList<QByteArrayView> keys;
    for (const char *name : kNames)
        keys.append(QByteArrayView(name));
    if (IniScanner::scan(QByteArrayView(reinterpret_cast<const char *>(bytes), qsizetype(size)), keys).serialized) {
        ClientState state;
        SettingsStore::LoadRecord record;
        try {
            SettingsStore::Load(state, &record);
        } catch (const AppError &) {
        }
        if (!record.read.isEmpty())
            abort();
        return 0;
    }
    const QVariantMap before = stored(path);

    ClientState state;
    SettingsStore::LoadRecord record;
    try {
        SettingsStore::Load(state, &record);
    } catch (const AppError &) {
    }
    for (const QString &name : record.read) {
        const QVariant v = before.value(name);
        if (v.isValid() && v.metaType().id() != QMetaType::QString && v.metaType().id() != QMetaType::QByteArray)
            abort();
    }
    if (before.contains(QStringLiteral("rndcode")) && !before.value(QStringLiteral("rndcode")).toString().isEmpty()
        && record.read.contains(QStringLiteral("rndcode")) && state.rndcode != before.value(QStringLiteral("rndcode")).toString())
        abort();

    try {
        SettingsStore::Save(state, record);
    } catch (const AppError &) {
        return 0;
    }
    const QVariantMap after = stored(path);
    for (const char *n : kNames) {
        const QString name = QLatin1String(n);
        if (record.read.contains(name)) {
            if (after.value(name).toString() != before.value(name).toString())
                abort();
        } else if (after.value(name) != before.value(name)) {
            abort();
        }
    }
    return 0;
}
