#pragma once
// The program's font on Windows. Qt's default family there ("MS Shell Dlg 2") can resolve to a
// serif face (it does under Wine), which set digits and Latin letters (prices, addresses, user
// names) in serif beside the Chinese, wider than the columns were made for. The program takes
// the system's UI font for Chinese instead, else the system's message font, at the point size
// Qt chose.

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

namespace UiFont {

// A family the system lists, whether its letters have serifs, and whether it has Chinese.
struct Family
{
    QString name;
    bool serif = false;
    bool chinese = false;
};

// The family to use among `families` (those the system has): the first present of
// "Microsoft YaHei UI", "Microsoft YaHei" (微软雅黑), "SimSun" (宋体), as the system spells it;
// else `messageFamily` (the system's message font) where it is a family of its own without
// serifs (a substitute name such as "MS Shell Dlg" can stand for a serif face); else the first
// family with Chinese and without serifs; else the message font as it is; empty when none is
// known, for Qt's own.
QString ChooseFamily(const QList<Family> &families, const QString &messageFamily);

// `base` (Qt's application font) with the family chosen from the system's fonts, its point
// size kept. Windows only; elsewhere `base` as it is.
QFont ForSystem(const QFont &base);

#ifdef Q_OS_WIN
// The families GDI lists: serifs where its class is FF_ROMAN, Chinese where it has a GB 2312
// or Big5 character set.
QList<Family> SystemFamilies();
// The family of the system's message font (its non-client metrics).
QString MessageFamily();
#endif

// Sets ForSystem(QApplication::font()) as the application's font; called before any window
// is made, so every widget takes it.
void Apply();

} // namespace UiFont
