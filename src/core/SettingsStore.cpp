#include "core/SettingsStore.h"

#include "base/AppError.h"
#include "base/HexDigit.h"
#include "core/Client.h"
#include "core/LockFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <iterator>
#include <memory>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// A store that is there but cannot be used as it is. The load reports it like any failure;
// unlike a store that cannot be opened at all, it can be set aside for a new one.
class Unusable : public AppError
{
public:
    using AppError::AppError;
};

const QString kOpenFailed = QStringLiteral("Failed to open key \\Software\\dealkeep");

// Qt's settings reader turns a text of this form into an object by deserializing it, which
// allocates whatever sizes the text names. The program writes texts only, and Qt stores a text
// that begins with "@" as "@@...", so a value of this form was put there by someone else.
bool isSerializedObject(QStringView text)
{
    return text.endsWith(u')') && (text.startsWith(u"@Variant(") || text.startsWith(u"@DateTime("));
}

// A list is read element by element as objects as soon as one element begins with a single "@".
bool holdsSerializedObject(const QStringList &list)
{
    const bool asObjects = std::any_of(list.begin(), list.end(), [](const QString &s) {
        return s.startsWith(u'@') && !s.startsWith(u"@@");
    });
    return asObjects && std::any_of(list.begin(), list.end(), [](const QString &s) { return isSerializedObject(s); });
}

#ifndef Q_OS_WIN

// ---- The INI text as Qt's reader splits and unescapes it -----------------------------------
// Only to find, before Qt parses the file, whether it would deserialize anything, and whether a
// file holds anything besides these settings. It follows Qt's reader step by step: lines end at
// an unquoted line break or ";" (a quoted value may span lines, "\" joins lines), the first
// unquoted "=" splits key and value, and the value is unescaped with its quotes and escapes,
// split into a list at unquoted commas, and trimmed at the end unless quoted.

bool isIniSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct IniLine
{
    QByteArrayView text;
    qsizetype equals = -1;   // within text
    bool afterComment = false;
};

// The next line from `pos`; false at the end. Comment lines are skipped, and noted.
bool nextIniLine(QByteArrayView data, qsizetype &pos, IniLine &line)
{
    const qsizetype size = data.size();
    qsizetype start = pos;
    while (start < size && isIniSpace(data[start]))
        ++start;
    bool inQuotes = false;
    bool comment = false;
    qsizetype equals = -1;
    qsizetype i = start;
    while (i < size) {
        const char c = data[i++];
        switch (c) {
        case '=':
            if (!inQuotes && equals == -1)
                equals = i - 1;
            break;
        case '\n':
        case '\r':
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
            break;
        case '\\':
            if (i < size) {
                const char next = data[i++];
                if (i < size) {
                    const char after = data[i];
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
            break;
        case '"':
            inQuotes = !inQuotes;
            break;
        case ';':
            if (i == start + 1) {
                comment = true;
                while (i < size && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < size && isIniSpace(data[i]))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
            break;
        default:
            break;
        }
    }
done:
    pos = i;
    line.text = data.sliced(start, i - start);
    line.equals = equals == -1 ? -1 : equals - start;
    line.afterComment = comment;
    return !line.text.isEmpty() || comment;
}

void chopTrailingBlanks(QString &s, qsizetype limit)
{
    while (s.size() > limit && (s.endsWith(u' ') || s.endsWith(u'\t')))
        s.chop(1);
}

// The value's text, or its elements when it is a list (then true).
bool unescapeIniValue(QByteArrayView raw, QString &text, QStringList &list)
{
    static const char kSimple[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                                      {'v', '\v'}, {'"', '"'}, {'?', '?'}, {'\'', '\''}, {'\\', '\\'}};
    QStringDecoder utf8(QStringDecoder::Utf8);
    const qsizetype size = raw.size();
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    qsizetype i = 0;
    qsizetype keep = 0;   // blanks before this point are text, never trimmed
    bool trim = true;     // a lone "\" at the very end leaves the blanks before it

    auto skipBlanks = [&] {
        while (i < size && (raw[i] == ' ' || raw[i] == '\t'))
            ++i;
    };
    skipBlanks();
    keep = text.size();
    while (i < size) {
        const char c = raw[i];
        if (c == '\\') {
            ++i;
            if (i >= size) {
                trim = false;
                break;
            }
            const char e = raw[i++];
            bool done = false;
            for (const auto &simple : kSimple) {
                if (e == simple[0]) {
                    text += QLatin1Char(simple[1]);
                    done = true;
                    break;
                }
            }
            if (!done && e == 'x' && i < size && HexDigitValue(raw[i]) >= 0) {
                char16_t v = 0;
                while (i < size && HexDigitValue(raw[i]) >= 0)
                    v = char16_t((v << 4) + HexDigitValue(raw[i++]));
                text += QChar(v);
            } else if (!done && e >= '0' && e <= '7') {
                char16_t v = char16_t(e - '0');
                while (i < size && raw[i] >= '0' && raw[i] <= '7')
                    v = char16_t((v << 3) + (raw[i++] - '0'));
                text += QChar(v);
            } else if (!done && (e == '\n' || e == '\r')) {
                if (i < size && (raw[i] == '\n' || raw[i] == '\r') && raw[i] != e)
                    ++i;
            }
            // Any other escaped character is dropped.
            keep = text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                keep = text.size();
            }
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingBlanks(text, keep);
            isList = true;
            list.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipBlanks();
            keep = 0;
        } else {
            qsizetype j = i + 1;
            while (j < size && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',')
                ++j;
            text += utf8(raw.sliced(i, j - i));
            i = j;
        }
    }
    if (!quoted && trim)
        chopTrailingBlanks(text, keep);
    if (isList) {
        list.append(text);
        text.clear();
    }
    return isList;
}

struct IniScan
{
    bool serialized = false;   // a value Qt's reader would deserialize
    bool foreign = false;      // anything besides "[General]" and the six texts: lost on a rewrite
};

IniScan scanIni(QByteArrayView data)
{
    IniScan scan;
    if (data.startsWith("\xef\xbb\xbf"))
        data = data.sliced(3);
    qsizetype pos = 0;
    IniLine line;
    while (nextIniLine(data, pos, line)) {
        if (line.afterComment)
            scan.foreign = true;
        if (line.text.isEmpty())
            continue;
        if (line.text.startsWith('[')) {
            if (line.text.trimmed().compare("[General]", Qt::CaseSensitive) != 0)
                scan.foreign = true;
            continue;
        }
        if (line.equals < 0) {
            scan.foreign = true;
            continue;
        }
        const QByteArrayView key = line.text.first(line.equals).trimmed();
        QString text;
        QStringList list;
        const bool isList = unescapeIniValue(line.text.sliced(line.equals + 1), text, list);
        if (isList ? holdsSerializedObject(list) : isSerializedObject(text))
            scan.serialized = true;
        const bool ours = std::any_of(std::begin(kLoadOrder), std::end(kLoadOrder),
                                      [&](const Value &v) { return key == QByteArrayView(v.name); });
        if (!ours || isList)
            scan.foreign = true;
    }
    return scan;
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
    const IniScan scan = scanIni(f.readAll());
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
        if (key == QLatin1String("rndcode") && !v.toString().isEmpty() && !Client::isClientCode(v.toString()))
            return false;
    }
    return true;
}

#else

// ---- The registry values as Qt's reader decodes them ----------------------------------------
// A text value (REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_NONE) goes through the same object
// syntax as an INI value, a REG_MULTI_SZ through the list rule; Qt reads only the values asked
// for, and writes without reading, so only the six names matter.
bool registryHoldsSerializedObject()
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\dealkeep", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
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
            if (isSerializedObject(QStringView(chars, n)))
                return true;
            break;
        }
        case REG_BINARY:
        case REG_NONE:
            if (isSerializedObject(QStringView(chars, count)))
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
            if (holdsSerializedObject(list))
                return true;
            break;
        }
        default:
            break;
        }
    }
    return false;
}

#endif

#ifndef Q_OS_WIN
constexpr mode_t kOthersMayRead = S_IRGRP | S_IROTH;
#endif

std::unique_ptr<QSettings> openStore(Access access)
{
#ifdef Q_OS_WIN
    if (access == Access::Read && registryHoldsSerializedObject())
        throw Unusable(kOpenFailed + QStringLiteral(": it holds values this program does not write"));
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\dealkeep"),
                                       QSettings::NativeFormat);
#else
    const QString path = SettingsStore::location();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    struct stat st = {};
    const bool exists = ::lstat(native.constData(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || !holdsOnlyOurSettings(path))
            throw Unusable(kOpenFailed + QStringLiteral(": %1 is a link to something other than these settings").arg(path));
    } else if (exists && !S_ISREG(st.st_mode)) {
        throw AppError(kOpenFailed + QStringLiteral(": %1 is not a file").arg(path));
    }
    if (!exists) {
        // Created empty and private before anything is written into it.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw AppError(QStringLiteral("Failed to create key \\Software\\dealkeep: %1").arg(f.errorString()));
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
            throw Unusable(kOpenFailed + QStringLiteral(": %1 cannot be read (%2)").arg(path, f.errorString()));
        // Writing parses every value in the file too, so any object anywhere in it is refused.
        if (scanIni(f.readAll()).serialized)
            throw Unusable(kOpenFailed + QStringLiteral(": %1 holds values this program does not write").arg(path));
    }
    // A lock left by a killed run would hold every write up for Qt's 30 s stale time.
    LockFiles::RemoveStale(path + QStringLiteral(".lock"));
    auto s = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (s->status() == QSettings::AccessError)
        throw AppError(kOpenFailed);
    return s;
#endif
}

// Whether a store that failed to load may be set aside: a regular file whose owner has not
// made it read-only, or a link (moved as a link); never a folder or another kind of entry.
bool mayBeSetAside()
{
#ifdef Q_OS_WIN
    return true;
#else
    struct stat st = {};
    if (::lstat(QFile::encodeName(SettingsStore::location()).constData(), &st) != 0)
        return false;
    return S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR));
#endif
}

QString readText(QSettings &s, const QString &name)
{
    const QVariant v = s.value(name);
    if (!v.isValid())
        return QString();
    if (v.metaType().id() != QMetaType::QString && v.metaType().id() != QMetaType::QByteArray)
        throw Unusable(QStringLiteral("Invalid data type for '%1'").arg(name));
    const QString text = v.toString();
    // The code is sent with every request and keys every purchase: it follows the rule of a
    // code the service hands out.
    if (name == QLatin1String("rndcode") && !text.isEmpty() && !Client::isClientCode(text))
        throw Unusable(QStringLiteral("Invalid client code in '%1'").arg(name));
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

QString asideStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

#ifdef Q_OS_WIN

QString moveAside()
{
    const QString failed = QStringLiteral("Failed to move key \\Software\\dealkeep aside: %1");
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
                throw AppError(failed.arg(QStringLiteral("too many kept already")));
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
            throw AppError(QStringLiteral("Failed to clear key \\Software\\dealkeep (a copy was kept as %1): %2")
                               .arg(where, qt_error_string(int(rc))));
        return where;
    }
}

#else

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

QString moveAside()
{
    const QString path = SettingsStore::location();
    const QByteArray from = QFile::encodeName(path);
    struct stat st = {};
    if (::lstat(from.constData(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        throw AppError(QStringLiteral("Failed to move %1 aside: it is not a file").arg(path));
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
            throw AppError(QStringLiteral("Failed to move %1 aside: %2").arg(path, qt_error_string(errno)));
    }
}

#endif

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
    r.unreadable = false;
    auto finishRecord = qScopeGuard([&] {
        r.loaded = ClientState();
        for (const Value &v : kLoadOrder)
            r.loaded.*v.field = state.*v.field;
    });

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
