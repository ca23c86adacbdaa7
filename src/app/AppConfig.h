#pragma once
// The program's hidden settings: where the service is, the key of the saved password and the
// local code page. Read from $XDG_CONFIG_HOME/kestrova/kestrova.conf when present; otherwise
// the built-in defaults.

#include <QString>

struct AppConfig
{
    QString serviceBase;
    QByteArray credentialKey;
    QByteArray codePage;

    static AppConfig defaults();
    static QString configFilePath();

    // Reads the file over the defaults. On a malformed or unreadable file it returns the
    // defaults and puts a message naming the file into *error.
    static AppConfig load(QString *error);
    static AppConfig loadFrom(const QString &path, QString *error);
};
