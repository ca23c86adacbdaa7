/*
 * Replaces the family of the application's font on Windows and leaves the font alone elsewhere.
 * Apply passes the current font to ForSystem, which collects the families GDI lists and the
 * message font's name, then lets ChooseFamily pick among them. That choice works on plain data,
 * without system calls.
 */
#include "platform/UiFont.h"

#include <QApplication>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Each preferred family with the names a system may list it by.
const QList<QStringList> &PreferredFamilies()
{
    static const QList<QStringList> families{
        {QStringLiteral("Microsoft YaHei UI")},
        {QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑")},
        {QStringLiteral("SimSun"), QStringLiteral("宋体")},
    };
    return families;
}

#ifdef Q_OS_WIN
// Returning 1 keeps the enumeration going, even for skipped names; 0 would end it early.
int CALLBACK AddFamily(const LOGFONTW *font, const TEXTMETRICW *, DWORD, LPARAM param)
{
    auto *families = reinterpret_cast<QList<UiFont::Family> *>(param);
    const QString name = QString::fromWCharArray(font->lfFaceName);
    // "@" names are the vertical forms of CJK families.
    if (name.isEmpty() || name.startsWith(QLatin1Char('@')))
        return 1;
    // A family comes once for each character set it has.
    const bool chinese = font->lfCharSet == GB2312_CHARSET || font->lfCharSet == CHINESEBIG5_CHARSET;
    // Chinese is gathered over all calls for a name: a family reported first as ANSI and then as
    // GB 2312 stays one entry and ends with chinese true.
    for (UiFont::Family &known : *families) {
        if (known.name == name) {
            known.chinese = known.chinese || chinese;
            return 1;
        }
    }
    families->append({name, (font->lfPitchAndFamily & 0xF0) == FF_ROMAN, chinese});
    return 1;
}
#endif

} // namespace

namespace UiFont {

// The preferred names win whatever their serif flag: with SimSun listed and a sans message font,
// SimSun is returned.
QString ChooseFamily(const QList<Family> &families, const QString &messageFamily)
{
    const auto listed = [&families](const QString &name) {
        return std::find_if(families.cbegin(), families.cend(), [&name](const Family &family) {
            return family.name.compare(name, Qt::CaseInsensitive) == 0;
        });
    };
    for (const QStringList &names : PreferredFamilies()) {
        for (const QString &name : names) {
            const auto found = listed(name);
            if (found != families.cend())
                return found->name;
        }
    }
    const QString message = messageFamily.trimmed();
    // A message font missing from the list is passed over here and comes back only as the last
    // resort, when no sans family with Chinese exists.
    const auto messageListed = listed(message);
    if (messageListed != families.cend() && !messageListed->serif)
        return messageListed->name;
    for (const Family &family : families) {
        if (family.chinese && !family.serif)
            return family.name;
    }
    return message;
}

#ifdef Q_OS_WIN
QList<Family> SystemFamilies()
{
    QList<Family> families;
    LOGFONTW wanted = {};
    // DEFAULT_CHARSET with an empty face name makes GDI report every family in each of its
    // character sets, which AddFamily merges.
    wanted.lfCharSet = DEFAULT_CHARSET;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(dc, &wanted, AddFamily, reinterpret_cast<LPARAM>(&families), 0);
    ReleaseDC(nullptr, dc);
    return families;
}

QString MessageFamily()
{
    NONCLIENTMETRICSW metrics = {};
    // Windows reads the structure's size from cbSize, so it must be set before the call.
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0))
        return {};
    return QString::fromWCharArray(metrics.lfMessageFont.lfFaceName);
}
#endif

QFont ForSystem(const QFont &base)
{
#ifdef Q_OS_WIN
    // The system's own list rather than Qt's, which is empty on Qt's offscreen platform.
    const QString family = ChooseFamily(SystemFamilies(), MessageFamily());
    if (family.isEmpty())
        return base;
    QFont font = base;
    font.setFamily(family);
    return font;
#else
    return base;
#endif
}

void Apply()
{
    QApplication::setFont(ForSystem(QApplication::font()));
}

} // namespace UiFont
