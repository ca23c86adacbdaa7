#pragma once
// The INI text as Qt's settings reader splits and unescapes it, and the value syntax it turns
// into objects. Only to find, before Qt parses a store, whether it would deserialize anything,
// and whether a file holds anything besides the settings asked for. It follows Qt's reader step
// by step: lines end at an unquoted line break or ";" (a quoted value may span lines, "\" joins
// lines), the first unquoted "=" splits key and value, and the value is unescaped with its
// quotes and escapes, split into a list at unquoted commas, and trimmed at the end unless quoted.

#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <QStringView>

namespace IniScanner {

// Qt's settings reader turns a text of this form into an object by deserializing it, which
// allocates whatever sizes the text names. The program writes texts only, and Qt stores a text
// that begins with "@" as "@@...", so a value of this form was put there by someone else.
bool isSerializedObject(QStringView text);

// A list is read element by element as objects as soon as one element begins with a single "@".
bool holdsSerializedObject(const QStringList &list);

struct Scan
{
    bool serialized = false;   // a value Qt's reader would deserialize
    bool foreign = false;      // anything besides "[General]" and `keys` as texts: lost on a rewrite
};

// Scans the INI text `data` (an optional UTF-8 byte-order mark first) whose own keys are `keys`.
Scan scan(QByteArrayView data, const QList<QByteArrayView> &keys);

} // namespace IniScanner
