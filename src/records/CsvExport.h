#pragma once
// "导出CSV": rows with their column titles written to a CSV file the user chooses (UTF-8 with
// a byte-order mark, so spreadsheet programs read Chinese right).

#include <QList>
#include <QString>
#include <QStringList>

class QTreeView;
class QWidget;

namespace CsvExport {

// Asks where to save and writes; a file that cannot be written is reported in a box. Returns
// whether the file was written.
bool Save(QWidget *parent, const QString &suggestedName, const QStringList &titles, const QList<QStringList> &rows);

// Gives a report-style list a context menu with "导出CSV" of the rows it shows.
void AddExportMenu(QTreeView *view, const QString &suggestedName);

} // namespace CsvExport
