#pragma once
// The private home of the client processes a benchmark starts (configuration, data, cache and
// runtime folders in a temporary folder, never the user's), and their environment: the
// offscreen platform unless the caller's environment names another.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

inline void prepareChildHome(const QTemporaryDir &home)
{
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

inline QProcessEnvironment childEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("HOME"), home.path());
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Runs this benchmark's own program again as a child in `home` (four minutes at most) and
// reads its one result line; no match when it failed, and then its standard error (the
// engine's start-up chatter, only worth showing then) goes to ours.
inline QRegularExpressionMatch runChildProgram(const QString &program, const QStringList &arguments,
                                               const QTemporaryDir &home, const QRegularExpression &result)
{
    QProcess child;
    child.setProcessEnvironment(childEnvironment(home));
    child.start(program, arguments);
    if (!child.waitForFinished(240000)) {
        child.kill();
        child.waitForFinished();
    }
    const QRegularExpressionMatch match = result.match(QString::fromLatin1(child.readAllStandardOutput()));
    if (!match.hasMatch())
        std::fputs(child.readAllStandardError().constData(), stderr);
    return match;
}
