#pragma once
// "导出…": a table of records saved where the user chooses, as an Excel workbook (the
// default: identifiers stay exact text, amounts are numbers) or as CSV.

#include "core/Sheet.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTreeView;
class QWidget;

namespace Export {

// Asks where to save, offering "Excel 工作簿 (*.xlsx)" (first, the default) and "CSV 文件
// (*.csv)" in the user's documents with the name `baseName` (no extension). A chosen name
// ending in .xlsx or .csv is written in that form; any other name in the chosen type's form,
// with its extension added. The file is written whole or not at all: a file that cannot be
// written whole (no such folder, a full disk) is reported in a box saying why, and a file of
// that name already there is left as it was. Returns whether the file was written.
bool Save(QWidget *parent, const QString &baseName, const Sheet::Table &table);

// A table made only once the user has chosen where to save it (a list whose pages are still
// to be fetched): the maker returns at once and hands the table to `done` when it is whole,
// or nothing when the user stopped it or it could not be made.
using TableDone = std::function<void(std::optional<Sheet::Table> table)>;
using TableSource = std::function<void(TableDone done)>;

// The same as Save, with the table asked of `makeTable` once the file is chosen and written
// when it comes; no table writes nothing. Returns once the table is asked for.
void SaveWhenMade(QWidget *parent, const QString &baseName, const TableSource &makeTable);

// Gives a report-style list a context menu with "导出…" of the table `makeTable` makes.
void AddExportMenu(QTreeView *view, const QString &baseName, TableSource makeTable);

} // namespace Export

