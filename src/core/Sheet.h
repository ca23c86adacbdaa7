#pragma once
// A table of records written for a spreadsheet program so that it reads the evidence back as it
// was: identifiers (order numbers, codes, item addresses) stay exact text, amounts become
// numbers, and no cell ever runs as a formula. Two forms: an Office Open XML workbook, which
// carries the type of every cell, and CSV, for programs that want it (a spreadsheet program
// still guesses the types of CSV fields; only the formula guard holds there).

#include "base/SaveFile.h"
#include "base/StoredZip.h"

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

// The package's ZIP writer and the careful save live below (base/StoredZip.h, base/SaveFile.h);
// the names stay at hand here for the export.
using ::Crc32;
using ::SaveError;
using ::SaveFile;
using ::SaveResult;

} // namespace Sheet
