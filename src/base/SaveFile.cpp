#include "base/SaveFile.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

SaveResult SaveFile(const QString &path, const QByteArray &data, QFileDevice::Permissions permissions)
{
    SaveResult result;
    const QFileInfo target(path);
    result.replaced = target.exists();
    // Asked only once something failed: a disk without room for what was left to write is full,
    // whatever the system called it.
    const auto failed = [&](const QSaveFile &file, SaveError error, qint64 left) {
        const QStorageInfo volume(target.absolutePath());
        result.error = error;
        if (file.error() == QFileDevice::ResourceError
            || (volume.isValid() && volume.bytesAvailable() >= 0 && volume.bytesAvailable() < left))
            result.error = SaveError::DiskFull;
        result.detail = file.errorString();
        return result;
    };

    // QSaveFile writes a temporary file and renames it over the target on commit(); without a
    // commit (returning early) the temporary file is removed and the target is untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file, SaveError::CannotCreate, data.size());
    if (permissions && !file.setPermissions(permissions))
        return failed(file, SaveError::CannotCreate, data.size());
    // A write may take fewer bytes than given (the disk filled up on the way): the rest is
    // written again, and a write that takes nothing is the failure with its reason.
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 n = file.write(data.constData() + written, data.size() - written);
        if (n <= 0)
            return failed(file, SaveError::WriteFailed, data.size() - written);
        written += n;
    }
    // commit() writes what is still buffered and syncs the file without heeding a failure of
    // either (the file would take the target's place cut short): both are done, and checked,
    // here first.
    if (!file.flush())
        return failed(file, SaveError::WriteFailed, 1);
#ifdef Q_OS_UNIX
    // A file system that cannot sync says so (EINVAL, ENOTSUP): no failure of the file. Others
    // (a network file system) may only now say that the data did not fit or was not written.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP) {
        const int error = errno;
        failed(file, SaveError::WriteFailed, 1);
        result.detail = qt_error_string(error);
        if (error == ENOSPC)
            result.error = SaveError::DiskFull;
        return result;
    }
#endif
    if (!file.commit())
        return failed(file, SaveError::WriteFailed, 1);
    return result;
}
