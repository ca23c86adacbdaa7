#include "platform/FileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

FileChooser::AnswerHook g_hook;
bool g_hookOnce = false;

// "xlsx" for "Excel 工作簿 (*.xlsx)"; empty when the filter names no single extension.
QString ExtensionOf(const QString &filter)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\(\\*\\.(\\w+)\\)")).match(filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The suggested name in the folder the dialog starts in: the user's documents, or the home
// folder where there are none; never the working folder.
QString ProposedPath(const QString &suggestedName)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    return QDir(folder).filePath(suggestedName);
}

} // namespace

namespace FileChooser {

Choice saveFile(QWidget *parent, const QString &caption, const QString &suggestedName, const QString &filters)
{
    const QString proposed = ProposedPath(suggestedName);
    if (g_hook) {
        // Taken out before the call: a once-only hook is gone whatever the hook itself does.
        const AnswerHook hook = g_hook;
        if (g_hookOnce)
            setAnswerHook({});
        return hook(proposed, filters);
    }

    QFileDialog dialog(parent, caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filters);
    dialog.setDirectory(QFileInfo(proposed).absolutePath());
    dialog.selectFile(proposed);
    // A name typed without an extension gets the chosen type's, before the dialog checks
    // whether the file exists.
    dialog.setDefaultSuffix(ExtensionOf(dialog.nameFilters().value(0)));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString &filter) { dialog.setDefaultSuffix(ExtensionOf(filter)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return Choice();
    return Choice(dialog.selectedFiles().constFirst(), dialog.selectedNameFilter());
}

void setAnswerHook(AnswerHook hook)
{
    g_hook = std::move(hook);
    g_hookOnce = false;
}

void setNextAnswer(const QString &path)
{
    setAnswerHook([path](const QString &, const QString &) { return Choice(path); });
    g_hookOnce = true;
}

} // namespace FileChooser
