#include "base/LocalText.h"

#include "base/CodePage.h"

#include <optional>
#include <vector>

namespace {

QByteArray g_codePage = KESTROVA_DEFAULT_CODE_PAGE;
std::optional<CodePage> g_converter;  // made with the first text, not at start-up
std::vector<char16_t> g_table;  // empty until first needed; cleared when the code page changes
QChar g_defaultChar;
bool g_keepsPairs = false;      // the code page holds characters beyond 16 bits (GB18030)

const CodePage &converter()
{
    if (!g_converter)
        g_converter.emplace(g_codePage);
    return *g_converter;
}

void buildTable()
{
    const CodePage &cp = converter();
    const QString probe = cp.decode(cp.encode(QString(QChar(0xFFFF))));
    g_defaultChar = probe.size() == 1 ? probe.at(0) : QLatin1Char('?');
    const QString pair = QString::fromUcs4(U"\U0001F600", 1);
    g_keepsPairs = cp.decode(cp.encode(pair)) == pair;

    g_table.assign(0x10000, char16_t(g_defaultChar.unicode()));
    // The code pages in use are stateless, so a character converts alone as it does in a text.
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QChar ch{char16_t(c)};
        // Characters the converter drops silently (format characters such as U+200B or
        // U+FEFF) keep the default character: the code page lacks them like any other.
        const QString back = cp.decode(cp.encode(QStringView(&ch, 1)));
        if (back.size() == 1)
            g_table[c] = back.at(0).unicode();
    }
}

} // namespace

namespace LocalText {

bool setCodePage(const QByteArray &name)
{
    // The code page already in use needs no check: the converter library is then first loaded
    // with the first text converted, not at start-up.
    if (name == g_codePage)
        return true;
    CodePage cp(name);
    if (!cp.isValid())
        return false;
    g_codePage = name;
    g_converter.emplace(std::move(cp));
    g_table.clear();
    return true;
}

QByteArray codePage()
{
    return g_codePage;
}

QByteArray encode(const QString &text)
{
    // Normalized first, so that whatever the code page lacks becomes its default character
    // instead of vanishing.
    return converter().encode(normalize(text));
}

QString decode(const QByteArray &bytes)
{
    return converter().decode(bytes);
}

int byteLength(const QString &text)
{
    return int(encode(text).size());
}

QString normalize(const QString &text)
{
    const char16_t *table = roundTripTable();
    QString out(text.size(), Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (g_keepsPairs && QChar::isHighSurrogate(in[i]) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) {
            *o++ = in[i];
            *o++ = in[++i];
        } else {
            *o++ = table[in[i]];
        }
    }
    return out;
}

const char16_t *roundTripTable()
{
    if (g_table.empty())
        buildTable();
    return g_table.data();
}

QChar defaultChar()
{
    if (g_table.empty())
        buildTable();
    return g_defaultChar;
}

} // namespace LocalText
