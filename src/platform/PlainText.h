#pragma once
// Texts from the service or typed by the user are shown as they are: never as markup, and cut
// to a length a person can read before they reach the text layout (a reply of megabytes would
// otherwise keep the window busy laying it out). What is stored or sent is never cut.

#include <QString>

class QWidget;

namespace PlainText {

constexpr int kLabelLimit = 200;  // labels and list cells
constexpr int kBoxLimit = 2000;   // message boxes

// `text` itself when it has at most `limit` characters, else its first characters and "…"
// (limit characters in all, a surrogate pair never split).
QString Cut(const QString &text, int limit = kLabelLimit);

// Every label in `root` (itself included) shows its text literally from now on.
void Apply(QWidget *root);

} // namespace PlainText
