#pragma once
// A file written whole or not at all.

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Why a file was not saved.
enum class SaveError {
    None,
    CannotCreate,  // no file can be made there (no such folder, no right to write, a folder in the way)
    DiskFull,      // the disk has not room for the file
    WriteFailed,   // a write or the final replacement failed for another reason (a size limit, an I/O error)
};

struct SaveResult
{
    SaveError error = SaveError::None;
    QString detail;           // the system's own words, for the log
    bool replaced = false;    // a file was there before (kept as it was when the save failed)
    bool ok() const { return error == SaveError::None; }
};

// Writes `data` as the file `path`: into a new file beside it that takes the place of `path` only
// once every byte is written and on the disk. Any failure (a full disk, a size limit, a folder
// that cannot be written) leaves a file that was at `path` as it was and no partial file
// behind. A short write counts as a failure, never as done. `permissions`, when given, are set
// on the new file before its first byte is written, whatever a file it replaces had; when they
// cannot be set, nothing is written (CannotCreate).
SaveResult SaveFile(const QString &path, const QByteArray &data, QFileDevice::Permissions permissions = {});
