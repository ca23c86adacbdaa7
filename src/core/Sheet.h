#pragma once
// A table of records written for a spreadsheet program so that it reads the evidence back as it
// was: identifiers (order numbers, codes, item addresses) stay exact text, amounts become
// numbers, and no cell ever runs as a formula. Two forms: an Office Open XML workbook, which
// carries the type of every cell, and CSV, for programs that want it (a spreadsheet program
// still guesses the types of CSV fields; only the formula guard holds there).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace Sheet {

// Number: a field that is a plain decimal (an optional "-", digits, optionally "." and more
// digits) of at most 15 significant digits, the most a spreadsheet holds exactly, is written
// as a number; any other field of the column as text.
enum class CellType { Text, Number };

struct Column
{
    QString title;
    CellType type = CellType::Text;
};

// One row per record; a row's missing fields are blank cells, a field beyond the last column
// is a text cell.
struct Table
{
    QList<Column> columns;
    QList<QStringList> rows;
};

// UTF-8 with a byte-order mark (so spreadsheet programs read Chinese right), CRLF line ends,
// RFC 4180 quoting: a field holding a comma, a quote, a CR or an LF is quoted, its quotes
// doubled. A text field starting with = + - @ TAB or CR gets a leading "'", so no spreadsheet
// program takes it for a formula; a number written as a number is left as it is.
QByteArray Csv(const Table &table);

// A workbook of one sheet: the titles in a bold, frozen first row, text cells as inline
// strings in a text ("@") format, so an identifier stays text when it is edited, number cells
// as numbers showing their decimals as given. Characters that XML 1.0 does not allow are left
// out; a text longer than a cell holds (32767 characters) is cut there. No cell has a formula.
// The package is a ZIP archive of stored (uncompressed) entries.
QByteArray Xlsx(const Table &table);

// The CRC-32 (ISO-HDLC, as ZIP uses it) of `data`.
quint32 Crc32(QByteArrayView data);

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
// behind. A short write counts as a failure, never as done.
SaveResult SaveFile(const QString &path, const QByteArray &data);

} // namespace Sheet
