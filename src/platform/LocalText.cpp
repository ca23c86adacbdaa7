#include "platform/LocalText.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <vector>

namespace {

QByteArray g_codePage = KESTROVA_DEFAULT_CODE_PAGE;
std::vector<char16_t> g_table;  // empty until first needed; cleared when the code page changes
QChar g_defaultChar;

void buildTable()
{
    QStringEncoder encoder(g_codePage.constData());
    QStringDecoder decoder(g_codePage.constData());
    const QString probe = decoder.decode(encoder.encode(QString(QChar(0xFFFF))));
    g_defaultChar = probe.size() == 1 ? probe.at(0) : QLatin1Char('?');

    g_table.assign(0x10000, char16_t(g_defaultChar.unicode()));
    // The code pages in use are stateless, so a character converts alone as it does in a text.
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QChar ch{char16_t(c)};
        const QString back = decoder.decode(encoder.encode(QStringView(&ch, 1)));
        if (back.size() == 1)
            g_table[c] = back.at(0).unicode();
    }
}

} // namespace

namespace LocalText {

bool setCodePage(const QByteArray &name)
{
    if (!QStringEncoder(name.constData()).isValid() || !QStringDecoder(name.constData()).isValid())
        return false;
    if (name != g_codePage) {
        g_codePage = name;
        g_table.clear();
    }
    return true;
}

QByteArray codePage()
{
    return g_codePage;
}

QByteArray encode(const QString &text)
{
    // Stateless: a lone surrogate at the end becomes the default character, not nothing.
    QStringEncoder encoder(g_codePage.constData(), QStringConverter::Flag::Stateless);
    QByteArray out = encoder.encode(text);
    return out;
}

QString decode(const QByteArray &bytes)
{
    QStringDecoder decoder(g_codePage.constData(), QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

int byteLength(const QString &text)
{
    return int(encode(text).size());
}

QString normalize(const QString &text)
{
    return decode(encode(text));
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
