/*
 * Saves rows of strings as a CSV file and offers the same export from a tree view's context menu.
 * The menu action reads titles and cells from the view's model when it is chosen, then hands them
 * to the save routine. Nothing is kept between exports.
 */
#include "records/CsvExport.h"

#include "core/ClickoutReport.h"
#include "platform/FileChooser.h"
#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QMenu>
#include <QSaveFile>
#include <QTreeView>

namespace CsvExport {

bool Save(QWidget *parent, const QString &suggestedName, const QStringList &titles, const QList<QStringList> &rows)
{
    const QString path = FileChooser::saveFile(parent, QStringLiteral("导出CSV"), suggestedName,
                                               QStringLiteral("CSV 文件 (*.csv)"));
    // With no path chosen the caller gets the same false as for a failed write, but no box
    // appears.
    if (path.isEmpty())
        return false;
    QSaveFile file(path);
    // QSaveFile replaces the target only in commit(), so a failure at any of these steps leaves an
    // existing file unchanged.
    if (!file.open(QIODevice::WriteOnly) || file.write(ClickoutReport::Csv(titles, rows)) < 0 || !file.commit()) {
        MessageBox::warning(parent, QStringLiteral("无法保存文件：") + QDir::toNativeSeparators(path) + QLatin1Char('\n')
                                        + file.errorString(),
                            QStringLiteral("提示信息"));
        return false;
    }
    return true;
}

void AddExportMenu(QTreeView *view, const QString &suggestedName)
{
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, view, [view, suggestedName](const QPoint &at) {
        auto *menu = new QMenu(view);
        menu->setObjectName(QStringLiteral("ExportMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(QStringLiteral("导出CSV"), view, [view, suggestedName] {
            Guarded([view, &suggestedName] {
                const QAbstractItemModel *model = view->model();
                QStringList titles;
                for (int c = 0; c < model->columnCount(); ++c)
                    titles << model->headerData(c, Qt::Horizontal).toString();
                QList<QStringList> rows;
                // Counts top-level rows only; child rows are not exported.
                for (int r = 0; r < model->rowCount(); ++r) {
                    QStringList row;
                    // Cells come from UserRole, not the displayed text, so a cell without that
                    // role is exported empty.
                    for (int c = 0; c < model->columnCount(); ++c)
                        row << model->data(model->index(r, c), Qt::UserRole).toString();
                    rows << row;
                }
                Save(view->window(), suggestedName, titles, rows);
            });
        });
        // The position is relative to the viewport, which starts below the header.
        menu->popup(view->viewport()->mapToGlobal(at));
    });
}

} // namespace CsvExport
