/*
 * Reads the settings file over the built-in defaults and decides which of its values can be used.
 * The raw bytes must first pass a strict check of their own; only then does QSettings read the
 * file, and each key is judged separately. Trouble with the file as a whole gives the defaults for
 * everything, while an unusable value costs only its own key. The refusals are gathered and handed
 * back as one message, one per line, beside a configuration that is complete in either case.
 */
#include "core/AppConfig.h"

#include "core/IniScanner.h"

#include "base/CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shlobj.h>
#endif

namespace {

// Why the text is not an INI file the program can take apart (empty when it is): it must be
// UTF-8 text without control characters, each line empty, a comment (";" or "#"), a
// "[section]" or a "key=value".
QString parseProblem(const QByteArray &content)
{
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(content);
    if (utf8.hasError())
        return QStringLiteral("不是 UTF-8 文本");
    for (const QChar c : text) {
        if ((c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            || c.unicode() == 0x7F)
            return QStringLiteral("含有控制字符，不是文本文件");
    }
    // Qt's reader would turn such a value into an object of its own, and a hostile one can make
    // it allocate without bound: no value of this file is one.
    if (IniScanner::scan(content, {}).serialized)
        return QStringLiteral("含有本程序不使用的序列化值（@Variant）");
    // Splitting at line feeds leaves a carriage return at the end of each line of a CRLF file;
    // trimmed() removes it.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i).trimmed();
        // A byte-order mark still in front of the first line would hide its ";", "#" or "[" from
        // the tests below, and trimmed() does not take it for a space.
        if (i == 0 && line.startsWith(QChar(0xFEFF)))
            line = line.mid(1).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))
            || (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) || line.contains(QLatin1Char('=')))
            continue;
        // Only the first offending line is named, counted from 1 as an editor shows it.
        return QStringLiteral("第 %1 行不是“键=值”").arg(i + 1);
    }
    return QString();
}

// QSettings returns a value with unquoted commas as a string list. Calling toString() on a list of
// several texts gives an empty string, so the type has to be looked at before the value is
// converted.
bool isText(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QString || value.metaType().id() == QMetaType::QByteArray;
}

} // namespace

AppConfig AppConfig::defaults()
{
    // The fields not set here (clipboard pickup, watch interval, time zone) keep the initial
    // values of their declarations.
    AppConfig c;
    c.serviceBase = QStringLiteral(KESTROVA_DEFAULT_SERVICE_BASE);
    c.credentialKey = QByteArrayLiteral(KESTROVA_DEFAULT_CREDENTIAL_KEY);
    c.codePage = QByteArrayLiteral(KESTROVA_DEFAULT_CODE_PAGE);
    return c;
}

QTimeZone AppConfig::defaultServiceTimeZone()
{
    // Looked up once, on first use, and then shared. The fallback of 8 * 3600 is 28800 seconds
    // east of UTC.
    static const QTimeZone zone = [] {
        const QTimeZone named(kServiceTimeZoneDefault);
        return named.isValid() ? named : QTimeZone(8 * 3600);
    }();
    return zone;
}

QString AppConfig::configFilePath()
{
#ifdef Q_OS_WIN
    // The user's roaming application data, where Windows programs keep what follows the user
    // from one computer to another (Qt's generic locations are the local one).
    QString folder;
    PWSTR path = nullptr;
    // KF_FLAG_DONT_VERIFY gives the path without checking that the folder exists. The buffer has
    // to be released whether or not the call succeeded, and CoTaskMemFree accepts the null left by
    // a failure.
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DONT_VERIFY, nullptr, &path)))
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    ::CoTaskMemFree(path);
    if (folder.isEmpty())
        folder = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
    return folder + QStringLiteral("/kestrova/kestrova.conf");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/kestrova/kestrova.conf");
#endif
}

AppConfig AppConfig::load(QString *error)
{
    return loadFrom(configFilePath(), error);
}

QString AppConfig::serviceBaseProblem(const QString &base)
{
    // The tests run from left to right through the address and the first one that fails gives the
    // reason. With "host:8080/api" after the scheme, the authority is "host:8080", the port digits
    // are "8080" and the host left over is "host". The two schemes differ at their fifth
    // character, so at most one of them matches.
    qsizetype schemeSize = 0;
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")}) {
        if (base.startsWith(scheme, Qt::CaseInsensitive))
            schemeSize = scheme.size();
    }
    if (schemeSize == 0)
        return QStringLiteral("必须是 http:// 或 https:// 地址");
    for (const QChar c : base) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("不能含空白或控制字符");
    }
    if (base.contains(QLatin1Char('?')) || base.contains(QLatin1Char('#')))
        return QStringLiteral("不能带查询或片段（“?”“#”）");
    // The request routine reads a backslash as a slash.
    const QString rest = base.mid(schemeSize);
    qsizetype end = 0;
    while (end < rest.size() && rest.at(end) != QLatin1Char('/') && rest.at(end) != QLatin1Char('\\'))
        ++end;
    const QString authority = rest.left(end);
    // Looked for in the authority alone: an "@" in the path is allowed.
    if (authority.contains(QLatin1Char('@')))
        return QStringLiteral("不能带用户名或密码");
    QString host = authority;
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QString digits = authority.mid(colon + 1);
        // Five digits at most keep the number well within range, so "99999" converts and is then
        // refused by the upper limit. A colon with nothing behind it is refused too. The digits
        // are checked one by one because toUInt() would also accept a sign, as in "+80".
        bool ok = !digits.isEmpty() && digits.size() <= 5;
        for (const QChar c : digits)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const uint port = ok ? digits.toUInt(&ok) : 0;
        if (!ok || port < 1 || port > 65535)
            return QStringLiteral("端口必须是 1 到 65535 之间的数");
        host.truncate(colon);
    }
    if (host.isEmpty())
        return QStringLiteral("缺少主机名");
    // A host name or an IPv4 address, as the request routine looks it up.
    QUrl check;
    check.setHost(host, QUrl::StrictMode);
    // QUrl takes a bracketed IPv6 address as a valid host, so the bracket itself is what refuses
    // it here.
    if (!check.isValid() || check.host().isEmpty() || host.startsWith(QLatin1Char('[')))
        return QStringLiteral("主机名无效");
    return QString();
}

bool AppConfig::codePageKeepsAscii(const QByteArray &name)
{
    const CodePage cp(name);
    if (!cp.isValid())
        return false;
    // All 128 ASCII characters, NUL included, are converted in one go in both directions and
    // compared whole. An encoding with two bytes per character, such as UTF-16, fails on length
    // alone; one that gives a letter another byte value fails on content.
    QByteArray bytes;
    QString text;
    for (int c = 0; c < 0x80; ++c) {
        bytes.append(char(c));
        text.append(QChar(c));
    }
    bool lossy = false;
    bool invalid = false;
    const QByteArray encoded = cp.encode(text, &lossy);
    const QString decoded = cp.decode(bytes, &invalid);
    return !lossy && !invalid && encoded == bytes && decoded == text;
}

AppConfig AppConfig::loadFrom(const QString &path, QString *error)
{
    const AppConfig fallback = defaults();
    const QFileInfo info(path);
    // A missing file is no error. *error is written only when there is something to report and is
    // never cleared here, so the caller should pass in an empty string.
    if (!info.exists())
        return fallback;

    auto wholeFile = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("配置文件 %1 无法使用（%2），serviceBase、credentialKey、codePage 都将使用默认值。")
                         .arg(path, why);
        return fallback;
    };
    // Something that exists at the path but is not a file, such as a folder, counts as unreadable,
    // not as missing.
    if (!info.isFile())
        return wholeFile(QStringLiteral("无法读取"));
    QFile raw(path);
    if (!raw.open(QIODevice::ReadOnly))
        return wholeFile(QStringLiteral("无法读取"));
    const QString problem = parseProblem(raw.readAll());
    // Closed before QSettings opens the same path for itself.
    raw.close();
    if (!problem.isEmpty())
        return wholeFile(QStringLiteral("无法解析：%1").arg(problem));

    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return wholeFile(file.status() == QSettings::FormatError ? QStringLiteral("格式错误") : QStringLiteral("无法读取"));

    QStringList refusals;
    // Each refusal names the default taken instead; the key's default is never shown.
    auto defaultOf = [&](const char *key) -> QString {
        const QLatin1String name(key);
        if (name == QLatin1String("serviceBase"))
            return fallback.serviceBase;
        if (name == QLatin1String("codePage"))
            return QString::fromLatin1(fallback.codePage);
        if (name == QLatin1String("clipboardPickup"))
            return fallback.clipboardPickup ? QStringLiteral("1") : QStringLiteral("0");
        if (name == QLatin1String("watchInterval"))
            return QString::number(fallback.watchInterval);
        if (name == QLatin1String("serviceTimeZone"))
            return QLatin1String(kServiceTimeZoneDefault);
        // Reached for credentialKey: the empty text makes refuse() say that the built-in default
        // is used without showing it.
        return QString();
    };
    auto refuse = [&](const char *key, const QString &why) {
        const QString value = defaultOf(key);
        refusals.append(QStringLiteral("配置文件 %1 中的 %2 无法使用（%3），%4。")
                            .arg(path, QLatin1String(key), why,
                                 value.isEmpty() ? QStringLiteral("将使用内置的默认值")
                                                 : QStringLiteral("将使用默认值 %1").arg(value)));
    };
    auto textValue = [&](const char *key, QString *out) {
        const QString name = QLatin1String(key);
        // An absent key keeps its default silently, while a list is refused with a message. Both
        // return false and leave *out alone, so the caller may use the value only after true.
        if (!file.contains(name))
            return false;
        const QVariant v = file.value(name);
        if (!isText(v)) {
            // An unquoted comma makes a list.
            refuse(key, QStringLiteral("不是一个文本值，含逗号时请加双引号"));
            return false;
        }
        *out = v.toString();
        return true;
    };

    AppConfig c = fallback;
    QString value;
    if (textValue("serviceBase", &value)) {
        QString base = value.trimmed();
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        const QString why = serviceBaseProblem(base);
        if (why.isEmpty())
            c.serviceBase = base;
        else
            refuse("serviceBase", why);
    }
    // Not trimmed, unlike the other values: spaces that QSettings delivers count as part of the
    // key.
    if (textValue("credentialKey", &value))
        c.credentialKey = value.toUtf8();
    if (textValue("codePage", &value)) {
        const QByteArray cp = value.trimmed().toLatin1();
        // codePageKeepsAscii() also returns false for an unknown name; asking for validity first
        // gives that case its own message.
        if (!CodePage(cp).isValid())
            refuse("codePage", QStringLiteral("未知的代码页"));
        else if (!codePageKeepsAscii(cp))
            refuse("codePage", QStringLiteral("必须把每个 ASCII 字符编码为同一个字节，如 GBK"));
        else
            c.codePage = cp;
    }
    if (textValue("clipboardPickup", &value)) {
        const QString v = value.trimmed();
        if (v == QLatin1String("0"))
            c.clipboardPickup = false;
        else if (v == QLatin1String("1"))
            c.clipboardPickup = true;
        else
            refuse("clipboardPickup", QStringLiteral("只能是 0 或 1"));
    }
    if (textValue("watchInterval", &value)) {
        const QString v = value.trimmed();
        // Six digits always fit an int, and a minus sign is no digit, so "-5" is refused. -1
        // stands for every malformed text. Of the numbers, "0" stays 0, "5" is raised to 10,
        // "10080" is kept and "10081" is refused.
        bool digits = !v.isEmpty() && v.size() <= 6;
        for (const QChar ch : v)
            digits = digits && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        const int minutes = digits ? v.toInt() : -1;
        if (minutes < 0 || minutes > kWatchIntervalMax)
            refuse("watchInterval", QStringLiteral("必须是 0 到 %1 之间的整数（分钟），0 表示关闭").arg(kWatchIntervalMax));
        else
            c.watchInterval = minutes == 0 ? 0 : qMax(minutes, int(kWatchIntervalFloor));
    }
    if (textValue("serviceTimeZone", &value)) {
        // An empty id would give this computer's own zone.
        const QByteArray id = value.trimmed().toUtf8();
        const QTimeZone zone = id.isEmpty() ? QTimeZone() : QTimeZone(id);
        if (zone.isValid())
            c.serviceTimeZone = zone;
        else
            refuse("serviceTimeZone", QStringLiteral("不是已知的时区，应为 IANA 时区名，如 %1").arg(QLatin1String(kServiceTimeZoneDefault)));
    }
    // Several refused keys are reported together, and the accepted ones still take effect.
    if (error && !refusals.isEmpty())
        *error = refusals.join(QLatin1Char('\n'));
    return c;
}
