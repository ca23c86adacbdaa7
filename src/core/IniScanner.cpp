#include "core/IniScanner.h"

#include "base/HexDigit.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>

namespace IniScanner {

namespace {

bool isIniSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct IniLine
{
    QByteArrayView text;
    qsizetype equals = -1;   // within text
    bool afterComment = false;
};

// The next line from `pos`; false at the end. Comment lines are skipped, and noted.
bool nextIniLine(QByteArrayView data, qsizetype &pos, IniLine &line)
{
    const qsizetype size = data.size();
    qsizetype start = pos;
    while (start < size && isIniSpace(data[start]))
        ++start;
    bool inQuotes = false;
    bool comment = false;
    qsizetype equals = -1;
    qsizetype i = start;
    while (i < size) {
        const char c = data[i++];
        switch (c) {
        case '=':
            if (!inQuotes && equals == -1)
                equals = i - 1;
            break;
        case '\n':
        case '\r':
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
            break;
        case '\\':
            if (i < size) {
                const char next = data[i++];
                if (i < size) {
                    const char after = data[i];
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
            break;
        case '"':
            inQuotes = !inQuotes;
            break;
        case ';':
            if (i == start + 1) {
                comment = true;
                while (i < size && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < size && isIniSpace(data[i]))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
            break;
        default:
            break;
        }
    }
done:
    pos = i;
    line.text = data.sliced(start, i - start);
    line.equals = equals == -1 ? -1 : equals - start;
    line.afterComment = comment;
    return !line.text.isEmpty() || comment;
}

void chopTrailingBlanks(QString &s, qsizetype limit)
{
    while (s.size() > limit && (s.endsWith(u' ') || s.endsWith(u'\t')))
        s.chop(1);
}

// The value's text, or its elements when it is a list (then true).
bool unescapeIniValue(QByteArrayView raw, QString &text, QStringList &list)
{
    static const char kSimple[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                                      {'v', '\v'}, {'"', '"'}, {'?', '?'}, {'\'', '\''}, {'\\', '\\'}};
    QStringDecoder utf8(QStringDecoder::Utf8);
    const qsizetype size = raw.size();
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    qsizetype i = 0;
    qsizetype keep = 0;   // blanks before this point are text, never trimmed
    bool trim = true;     // a lone "\" at the very end leaves the blanks before it

    auto skipBlanks = [&] {
        while (i < size && (raw[i] == ' ' || raw[i] == '\t'))
            ++i;
    };
    skipBlanks();
    keep = text.size();
    while (i < size) {
        const char c = raw[i];
        if (c == '\\') {
            ++i;
            if (i >= size) {
                trim = false;
                break;
            }
            const char e = raw[i++];
            bool done = false;
            for (const auto &simple : kSimple) {
                if (e == simple[0]) {
                    text += QLatin1Char(simple[1]);
                    done = true;
                    break;
                }
            }
            if (!done && e == 'x' && i < size && HexDigitValue(raw[i]) >= 0) {
                char16_t v = 0;
                while (i < size && HexDigitValue(raw[i]) >= 0)
                    v = char16_t((v << 4) + HexDigitValue(raw[i++]));
                text += QChar(v);
            } else if (!done && e >= '0' && e <= '7') {
                char16_t v = char16_t(e - '0');
                while (i < size && raw[i] >= '0' && raw[i] <= '7')
                    v = char16_t((v << 3) + (raw[i++] - '0'));
                text += QChar(v);
            } else if (!done && (e == '\n' || e == '\r')) {
                if (i < size && (raw[i] == '\n' || raw[i] == '\r') && raw[i] != e)
                    ++i;
            }
            // Any other escaped character is dropped.
            keep = text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                keep = text.size();
            }
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingBlanks(text, keep);
            isList = true;
            list.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipBlanks();
            keep = 0;
        } else {
            qsizetype j = i + 1;
            while (j < size && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',')
                ++j;
            text += utf8(raw.sliced(i, j - i));
            i = j;
        }
    }
    if (!quoted && trim)
        chopTrailingBlanks(text, keep);
    if (isList) {
        list.append(text);
        text.clear();
    }
    return isList;
}

} // namespace

bool isSerializedObject(QStringView text)
{
    return text.endsWith(u')') && (text.startsWith(u"@Variant(") || text.startsWith(u"@DateTime("));
}

bool holdsSerializedObject(const QStringList &list)
{
    const bool asObjects = std::any_of(list.begin(), list.end(), [](const QString &s) {
        return s.startsWith(u'@') && !s.startsWith(u"@@");
    });
    return asObjects && std::any_of(list.begin(), list.end(), [](const QString &s) { return isSerializedObject(s); });
}

Scan scan(QByteArrayView data, const QList<QByteArrayView> &keys)
{
    Scan result;
    if (data.startsWith("\xef\xbb\xbf"))
        data = data.sliced(3);
    qsizetype pos = 0;
    IniLine line;
    while (nextIniLine(data, pos, line)) {
        if (line.afterComment)
            result.foreign = true;
        if (line.text.isEmpty())
            continue;
        if (line.text.startsWith('[')) {
            if (line.text.trimmed().compare("[General]", Qt::CaseSensitive) != 0)
                result.foreign = true;
            continue;
        }
        if (line.equals < 0) {
            result.foreign = true;
            continue;
        }
        const QByteArrayView key = line.text.first(line.equals).trimmed();
        QString text;
        QStringList list;
        const bool isList = unescapeIniValue(line.text.sliced(line.equals + 1), text, list);
        if (isList ? holdsSerializedObject(list) : isSerializedObject(text))
            result.serialized = true;
        const bool ours = keys.contains(key);
        if (!ours || isList)
            result.foreign = true;
    }
    return result;
}

} // namespace IniScanner
