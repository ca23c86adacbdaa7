#include "core/LockFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace LockFiles {

namespace {

// Gives a just-created file the time its creator needs to lock it.
void waitUntilSettled(const QString &path)
{
    const qint64 age = QFileInfo(path).lastModified().msecsTo(QDateTime::currentDateTime());
    if (age >= 0 && age < 1000)
        QThread::msleep(static_cast<unsigned long>(1000 - age));
}

} // namespace

bool RemoveStale(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    waitUntilSettled(path);
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // Qt holds flock() on its lock files for as long as they are locked.
    bool removed = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        removed = ::unlink(native.constData()) == 0;
    ::close(fd);
    return removed;
#else
    // A live holder keeps the file open without sharing its deletion: removing it fails then.
    return QFile::remove(path);
#endif
}

} // namespace LockFiles
