#pragma once
// Every message box of the program goes through here: one OK button, a warning, information
// or stop icon, a caption and a text (or a question with 确定 and 取消), owned either by a window (modal to it) or by the
// application (every window of the program disabled while it shows). Tests switch the facade
// to recording, so boxes are collected instead of shown.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace MessageBox {

enum class Icon { Warning, Information, Stop, Question };

struct Shown
{
    Icon icon;
    QString text;
    QString caption;
    QPointer<QWidget> owner;  // null for an application-wide box
    QString ownerName;        // objectName of the owner window, empty for the application
    bool applicationWide;
    bool selectable = false;  // the text can be selected and copied
};

// owner == nullptr: the application's message box. The text is shown literally and cut to
// PlainText::kBoxLimit characters.
void show(QWidget *owner, Icon icon, const QString &text, const QString &caption, bool selectable = false);
inline void warning(QWidget *owner, const QString &text, const QString &caption) { show(owner, Icon::Warning, text, caption); }
inline void information(QWidget *owner, const QString &text, const QString &caption) { show(owner, Icon::Information, text, caption); }
// A question with 确定 and 取消 (取消 the default, and what Esc or closing the box answer);
// true for 确定.
bool ask(QWidget *owner, const QString &text, const QString &caption);

// Test seam.
void setRecording(bool on);
QList<Shown> takeShown();
const QList<Shown> &shown();
// Called with every recorded box at the moment it would be shown (tests inspect state here).
void setOnShow(std::function<void(const Shown &)> callback);
// What a recorded question is answered: 确定 (true) unless told otherwise; setRecording resets it.
void setAnswer(bool ok);

} // namespace MessageBox
