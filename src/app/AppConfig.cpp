/*
 * Builds the program's settings by laying the values of an optional INI file over compiled-in
 * defaults. The result is all or nothing: one refused value discards the whole file and returns
 * the defaults, with the reason in the error text. A key the file lacks keeps its default.
 */
#include "app/AppConfig.h"

#include "platform/LocalText.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

AppConfig AppConfig::defaults()
{
    AppConfig c;
    c.serviceBase = QStringLiteral(KESTROVA_DEFAULT_SERVICE_BASE);
    c.credentialKey = QByteArrayLiteral(KESTROVA_DEFAULT_CREDENTIAL_KEY);
    c.codePage = QByteArrayLiteral(KESTROVA_DEFAULT_CODE_PAGE);
    return c;
}

QString AppConfig::configFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/kestrova/kestrova.conf");
}

AppConfig AppConfig::load(QString *error)
{
    return loadFrom(configFilePath(), error);
}

AppConfig AppConfig::loadFrom(const QString &path, QString *error)
{
    const AppConfig fallback = defaults();
    const QFileInfo info(path);
    // Having no file is a normal case, so the error text stays untouched.
    if (!info.exists())
        return fallback;

    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("配置文件 %1 无法使用（%2），将使用默认设置。").arg(path, why);
        return fallback;
    };
    if (!info.isFile() || !info.isReadable())
        return fail(QStringLiteral("无法读取"));

    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return fail(file.status() == QSettings::FormatError ? QStringLiteral("格式错误") : QStringLiteral("无法读取"));

    AppConfig c = fallback;
    if (file.contains(QStringLiteral("serviceBase"))) {
        QString base = file.value(QStringLiteral("serviceBase")).toString().trimmed();
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        if (!base.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) || base.size() <= 7)
            return fail(QStringLiteral("serviceBase 必须是 http:// 地址"));
        c.serviceBase = base;
    }
    if (file.contains(QStringLiteral("credentialKey")))
        c.credentialKey = file.value(QStringLiteral("credentialKey")).toString().toUtf8();
    if (file.contains(QStringLiteral("codePage"))) {
        const QByteArray cp = file.value(QStringLiteral("codePage")).toString().toLatin1();
        // The name is tested by switching to it, so an accepted page is already in force here and
        // has to be undone below. Afterwards the default page is set, not one chosen before this
        // call.
        if (!LocalText::setCodePage(cp))
            return fail(QStringLiteral("未知的 codePage"));
        LocalText::setCodePage(fallback.codePage);  // the caller applies the chosen page
        c.codePage = cp;
    }
    return c;
}
