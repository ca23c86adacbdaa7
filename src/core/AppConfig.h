#pragma once
// The program's hidden settings: where the service is, the key of the saved password and the
// local code page. Read from $XDG_CONFIG_HOME/kestrova/kestrova.conf when present; otherwise
// the built-in defaults.

#include <QByteArray>
#include <QString>
#include <QTimeZone>

struct AppConfig
{
    QString serviceBase;
    QByteArray credentialKey;
    QByteArray codePage;
    // An item address on the clipboard is put in the first page's box when the window becomes
    // active ("clipboardPickup=0" turns it off).
    bool clipboardPickup = true;
    // Minutes between two checks of the buyer's lists by the watch ("watchInterval=0" turns
    // it off). Fewer than kWatchIntervalFloor minutes are raised to it, to spare the service.
    int watchInterval = kWatchIntervalDefault;
    static constexpr int kWatchIntervalDefault = 60;
    static constexpr int kWatchIntervalFloor = 10;
    static constexpr int kWatchIntervalMax = 10080;  // a week
    // The zone the service gives its purchase times in, an IANA zone id such as
    // "serviceTimeZone=Asia/Shanghai" (the default).
    QTimeZone serviceTimeZone = defaultServiceTimeZone();
    static constexpr const char *kServiceTimeZoneDefault = "Asia/Shanghai";
    // The default's zone; where the system does not know it, its offset (+08:00, no summer time).
    static QTimeZone defaultServiceTimeZone();

    static AppConfig defaults();
    static QString configFilePath();

    // Reads the file over the defaults. A file that cannot be read or parsed gives the
    // defaults; a value that cannot be used gives the default for its key alone. Either way
    // *error receives a message naming the file and the keys concerned.
    static AppConfig load(QString *error);
    static AppConfig loadFrom(const QString &path, QString *error);

    // Why a service address cannot be used (empty when it can): it must be "http://" or
    // "https://", a host, an optional port from 1 to 65535 and an optional path, with no user
    // name or password, no query and no fragment.
    static QString serviceBaseProblem(const QString &base);

    // A code page is usable when it turns every ASCII character into that same single byte
    // and back, as the request lines and the reply grammar need.
    static bool codePageKeepsAscii(const QByteArray &name);
};
