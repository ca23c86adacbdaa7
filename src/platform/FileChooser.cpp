#include "platform/FileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include <optional>

namespace {
std::optional<QString> g_nextAnswer;
}

namespace FileChooser {

QString saveFile(QWidget *parent, const QString &caption, const QString &suggestedName, const QString &filter)
{
    if (g_nextAnswer) {
        const QString answer = *g_nextAnswer;
        g_nextAnswer.reset();
        return answer;
    }
    // The user's documents, or the home folder where there is none; never the working folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    return QFileDialog::getSaveFileName(parent, caption, QDir(folder).filePath(suggestedName), filter);
}

void setNextAnswer(const QString &path)
{
    g_nextAnswer = path;
}

} // namespace FileChooser
