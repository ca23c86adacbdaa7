#include "records/Export.h"

#include "platform/FileChooser.h"
#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QTreeView>

namespace {

QString xlsxFilter() { return QStringLiteral("Excel 工作簿 (*.xlsx)"); }
QString csvFilter() { return QStringLiteral("CSV 文件 (*.csv)"); }

// What the box says of a file that was not saved: where, why, and that nothing was lost.
QString FailureText(const QString &path, const Sheet::SaveResult &saved)
{
    QString reason;
    switch (saved.error) {
    case Sheet::SaveError::CannotCreate:
        reason = QStringLiteral("无法在这个位置创建文件，请确认文件夹存在并且可以写入。");
        break;
    case Sheet::SaveError::DiskFull:
        reason = QStringLiteral("磁盘空间不足，文件没有写完。请腾出空间或换一个位置后再导出。");
        break;
    case Sheet::SaveError::WriteFailed:
    case Sheet::SaveError::None:
        reason = QStringLiteral("写入文件时出错，文件没有写完。请换一个位置后再导出。");
        break;
    }
    QString text = QStringLiteral("无法保存文件：") + QDir::toNativeSeparators(path) + QLatin1Char('\n') + reason;
    if (saved.replaced)
        text += QStringLiteral("\n原有的文件没有改动。");
    else if (saved.error != Sheet::SaveError::CannotCreate)
        text += QStringLiteral("\n没有留下不完整的文件。");
    return text;
}

} // namespace

namespace Export {

namespace {

// Where to save, as the user chose it: the path with its extension, and the form.
struct Target
{
    QString path;
    bool csv = false;
};

std::optional<Target> ChooseTarget(QWidget *parent, const QString &baseName)
{
    const FileChooser::Choice choice = FileChooser::saveFile(parent, QStringLiteral("导出"), baseName + QStringLiteral(".xlsx"),
                                                             xlsxFilter() + QStringLiteral(";;") + csvFilter());
    if (choice.path.isEmpty())
        return std::nullopt;

    // The name's own extension decides; a name without one of ours takes the chosen type's.
    Target target{choice.path, false};
    const QString suffix = QFileInfo(target.path).suffix().toLower();
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("csv")) {
        target.csv = suffix == QLatin1String("csv");
    } else {
        target.csv = choice.filter == csvFilter();
        target.path += target.csv ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    }
    return target;
}

bool Write(QWidget *parent, const Target &target, const Sheet::Table &table)
{
    const Sheet::SaveResult saved = Sheet::SaveFile(target.path, target.csv ? Sheet::Csv(table) : Sheet::Xlsx(table));
    if (!saved.ok()) {
        qWarning("Kestrova: export to %s failed: %s", qPrintable(QDir::toNativeSeparators(target.path)),
                 qPrintable(saved.detail));
        MessageBox::warning(parent, FailureText(target.path, saved), QStringLiteral("提示信息"));
        return false;
    }
    MessageBox::information(parent, QStringLiteral("已导出到：") + QDir::toNativeSeparators(target.path),
                            QStringLiteral("提示信息"));
    return true;
}

} // namespace

bool Save(QWidget *parent, const QString &baseName, const Sheet::Table &table)
{
    const std::optional<Target> target = ChooseTarget(parent, baseName);
    return target && Write(parent, *target, table);
}

void SaveWhenMade(QWidget *parent, const QString &baseName, const TableSource &makeTable)
{
    const std::optional<Target> target = ChooseTarget(parent, baseName);
    if (!target)
        return;
    makeTable([parent = QPointer<QWidget>(parent), target = *target](std::optional<Sheet::Table> table) {
        // A window gone meanwhile has nothing left to save from.
        if (!table || !parent)
            return;
        Guarded([&] { Write(parent, target, *table); });
    });
}

void AddExportMenu(QTreeView *view, const QString &baseName, TableSource makeTable)
{
    // One menu for the list's lifetime: the export opens modal dialogs (the file chooser, the
    // progress of a fetched list), which close the menu, so a menu deleted on close would go
    // while its action runs.
    auto *menu = new QMenu(view);
    menu->setObjectName(QStringLiteral("ExportMenu"));
    menu->addAction(QStringLiteral("导出…"), view, [view, baseName, makeTable] {
        Guarded([&] { SaveWhenMade(view->window(), baseName, makeTable); });
    });
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, menu,
                     [view, menu](const QPoint &at) { menu->popup(view->viewport()->mapToGlobal(at)); });
}

} // namespace Export

