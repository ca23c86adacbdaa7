#pragma once
// Reading back what the program exports, for the tests.

#include <QList>
#include <QString>
#include <QStringList>

namespace SheetFiles {

// RFC 4180 records; a line ends at LF or CRLF, a CR elsewhere is part of its field.
QList<QStringList> parseCsv(const QString &text);

// gnumeric's ssconvert, or empty where it is not installed (Windows).
QString ssconvertPath();

// A workbook as a spreadsheet program reads it: converted to CSV by ssconvert; empty with
// `error` set on failure.
QList<QStringList> readBackWithSsconvert(const QByteArray &xlsx, QString *error);

} // namespace SheetFiles
