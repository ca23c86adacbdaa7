#pragma once
// Where to save a file, asked of the user in the desktop's own dialog, which starts in the
// user's documents (or the home folder where there are none), never in the working folder.
// Tests answer instead through a hook, which is given the path the dialog would have proposed.

#include <QString>

#include <functional>

class QWidget;

namespace FileChooser {

struct Choice
{
    Choice() = default;
    Choice(const QString &chosenPath, const QString &chosenFilter = QString()) : path(chosenPath), filter(chosenFilter) {}

    QString path;    // empty when the user cancelled
    QString filter;  // the file type chosen, one of the filters offered; empty for the first
};

// `filters` as QFileDialog takes them ("Name (*.ext);;Other (*.other)"), the first the default.
// The name the user types gets the extension of the chosen file type when it has none.
Choice saveFile(QWidget *parent, const QString &caption, const QString &suggestedName, const QString &filters);

// Test seam: while a hook is set, saveFile asks it instead of the user, with the proposed
// path and the filters. An empty function removes the hook.
using AnswerHook = std::function<Choice(const QString &proposedPath, const QString &filters)>;
void setAnswerHook(AnswerHook hook);

// Test seam: the next saveFile returns `path` (with the first filter) without asking; once.
void setNextAnswer(const QString &path);

} // namespace FileChooser
