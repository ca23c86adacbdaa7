#pragma once
// Texts of the program are kept as QString, but their meaning is that of 8-bit text in the
// configured local code page (GBK by default): a character the code page lacks becomes its
// default character "?", and lengths the service cares about count code-page bytes.

#include <QByteArray>
#include <QString>

namespace LocalText {

// Selects the code page by its ICU/IANA name. Returns false (and keeps the previous one)
// when the name is unknown.
bool setCodePage(const QByteArray &name);
QByteArray codePage();

QByteArray encode(const QString &text);   // unrepresentable characters become "?"
QString decode(const QByteArray &bytes);  // bytes of the code page into text
int byteLength(const QString &text);      // length in code-page bytes
QString normalize(const QString &text);   // the text as the code page can hold it

// For every 16-bit character, the character the code page turns it into on a round trip
// (itself, or the code page's default character). Built once per code page on first use;
// lets bulk conversions (reply decoding) skip the converter. Surrogates map to the default
// character.
const char16_t *roundTripTable();

// The code page's default character, which stands in for everything it lacks.
QChar defaultChar();

} // namespace LocalText
