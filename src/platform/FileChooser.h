#pragma once
// Where to save a file, asked of the user in the desktop's own dialog. Tests give the answer
// beforehand instead (the next question is answered with it, once).

#include <QString>

class QWidget;

namespace FileChooser {

// The chosen path, empty when the user cancelled.
QString saveFile(QWidget *parent, const QString &caption, const QString &suggestedName, const QString &filter);

// Test seam: the next saveFile returns `path` without asking.
void setNextAnswer(const QString &path);

} // namespace FileChooser
