/*
 * Converts between QString text and the bytes of a code page chosen by name, reporting on request
 * whether anything was lost or invalid. On Windows the constructor turns the name into a number
 * through windowsCodePage, 0 standing for an unusable name, and encode and decode call the
 * system's conversion functions. Elsewhere the name itself is kept and Qt's converters do the
 * work, built anew for each call.
 */
#include "base/CodePage.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <vector>
#else
#include <QStringDecoder>
#include <QStringEncoder>
#endif

#ifdef Q_OS_WIN

namespace {

struct Alias
{
    const char *name;
    unsigned cp;
};

// The names our configuration and the web commonly use for the code pages Windows has.
const Alias kAliases[] = {
    {"gbk", 936}, {"cp936", 936}, {"ms936", 936}, {"windows-936", 936},
    {"gb2312", 20936}, {"gb18030", 54936},
    {"big5", 950}, {"big5-hkscs", 950}, {"cp950", 950},
    {"shift_jis", 932}, {"sjis", 932}, {"windows-31j", 932}, {"cp932", 932},
    {"euc-jp", 20932}, {"euc-kr", 949}, {"cp949", 949}, {"ks_c_5601-1987", 949},
    {"utf-8", 65001}, {"utf8", 65001},
    {"us-ascii", 20127}, {"ascii", 20127},
    {"koi8-r", 20866}, {"koi8-u", 21866},
    {"iso-8859-1", 28591}, {"latin1", 28591}, {"iso-8859-2", 28592}, {"iso-8859-3", 28593},
    {"iso-8859-4", 28594}, {"iso-8859-5", 28595}, {"iso-8859-6", 28596}, {"iso-8859-7", 28597},
    {"iso-8859-8", 28598}, {"iso-8859-9", 28599}, {"iso-8859-13", 28603}, {"iso-8859-15", 28605},
};

// UTF-8 and GB18030 take no best-fit or default-character options.
bool takesDefaultChar(unsigned cp)
{
    return cp != 65001 && cp != 54936;
}

} // namespace

// The alias table is tried before the numeric prefixes, on the trimmed lower-case name, so " GBK "
// gives 936.
unsigned CodePage::windowsCodePage(const QByteArray &given)
{
    const QByteArray name = given.trimmed().toLower();
    unsigned cp = 0;
    for (const Alias &a : kAliases) {
        if (name == a.name)
            cp = a.cp;
    }
    if (cp == 0) {
        // "cp1252", "windows-1252", "ibm437": a number Windows knows.
        for (const char *prefix : {"cp", "windows-", "ibm"}) {
            // What follows the prefix must be a number: "windows-1252" gives 1252, while "cp" and
            // "cp70000" leave cp at 0.
            if (name.startsWith(prefix)) {
                bool ok = false;
                const uint n = name.mid(int(qstrlen(prefix))).toUInt(&ok);
                if (ok && n > 0 && n < 65536)
                    cp = n;
            }
        }
    }
    // Only single- and double-byte code pages and the two Unicode ones the program can carry.
    if (cp == 0 || !::IsValidCodePage(cp))
        return 0;
    // UTF-8 and GB18030 use up to four bytes a character, so they are exempt from the two-byte
    // limit.
    CPINFO info;
    if (cp != 65001 && cp != 54936 && (!::GetCPInfo(cp, &info) || info.MaxCharSize > 2))
        return 0;
    return cp;
}

CodePage::CodePage(const QByteArray &name) : m_cp(windowsCodePage(name)) {}

bool CodePage::isValid() const
{
    return m_cp != 0;
}

QByteArray CodePage::encode(QStringView text, bool *lossy) const
{
    if (lossy)
        *lossy = false;
    if (text.isEmpty() || m_cp == 0)
        return QByteArray();
    const auto *in = reinterpret_cast<const wchar_t *>(text.utf16());
    const int n = int(text.size());
    const bool withDefault = takesDefaultChar(m_cp);
    const DWORD flags = withDefault ? WC_NO_BEST_FIT_CHARS : 0;
    BOOL usedDefault = FALSE;
    // The system call fails for UTF-8 and GB18030 when given this pointer, so they get null.
    BOOL *used = withDefault && lossy ? &usedDefault : nullptr;
    // Short texts (the round-trip table converts one character at a time) in one call.
    char buffer[64];
    // Eight UTF-16 units need at most 32 bytes, in GB18030, so the buffer always suffices.
    int size = n <= 8 ? ::WideCharToMultiByte(m_cp, flags, in, n, buffer, sizeof buffer, nullptr, used) : 0;
    QByteArray out;
    if (size > 0) {
        out = QByteArray(buffer, size);
    } else {
        // Longer texts, and short ones that failed above, are measured first and then converted
        // into an exact allocation.
        size = ::WideCharToMultiByte(m_cp, flags, in, n, nullptr, 0, nullptr, used);
        out = QByteArray(size, Qt::Uninitialized);
        if (size > 0)
            ::WideCharToMultiByte(m_cp, flags, in, n, out.data(), size, nullptr, used);
    }
    if (lossy) {
        if (withDefault) {
            *lossy = usedDefault != FALSE;
        } else {
            // Lone surrogates are the only thing UTF-8 and GB18030 cannot hold.
            *lossy = ::WideCharToMultiByte(m_cp, WC_ERR_INVALID_CHARS, in, n, nullptr, 0, nullptr, nullptr) == 0;
        }
    }
    return out;
}

QString CodePage::decode(QByteArrayView bytes, bool *invalid) const
{
    if (invalid)
        *invalid = false;
    if (bytes.isEmpty() || m_cp == 0)
        return QString();
    const int n = int(bytes.size());
    wchar_t buffer[16];
    // Eight bytes never give more than eight UTF-16 units, so 16 are enough.
    int size = n <= 8 ? ::MultiByteToWideChar(m_cp, 0, bytes.data(), n, buffer, 16) : 0;
    QString out;
    if (size > 0) {
        out = QString(reinterpret_cast<const QChar *>(buffer), size);
    } else {
        size = ::MultiByteToWideChar(m_cp, 0, bytes.data(), n, nullptr, 0);
        out = QString(size, Qt::Uninitialized);
        if (size > 0)
            ::MultiByteToWideChar(m_cp, 0, bytes.data(), n, reinterpret_cast<wchar_t *>(out.data()), size);
    }
    // A strict pass without output: it returns 0 on a malformed sequence, while the text decoded
    // above is still returned.
    if (invalid)
        *invalid = ::MultiByteToWideChar(m_cp, MB_ERR_INVALID_CHARS, bytes.data(), n, nullptr, 0) == 0;
    return out;
}

#else

// The name counts as valid only if Qt can convert both ways.
CodePage::CodePage(const QByteArray &name)
    : m_name(name),
      m_valid(QStringEncoder(name.constData()).isValid() && QStringDecoder(name.constData()).isValid())
{
}

bool CodePage::isValid() const
{
    return m_valid;
}

QByteArray CodePage::encode(QStringView text, bool *lossy) const
{
    QStringEncoder encoder(m_name.constData(), QStringConverter::Flag::Stateless);
    // encode returns a deferred result; storing it as QByteArray runs the conversion, which must
    // happen before hasError is asked.
    QByteArray out = encoder.encode(text);
    if (lossy)
        *lossy = encoder.hasError();
    return out;
}

QString CodePage::decode(QByteArrayView bytes, bool *invalid) const
{
    // Stateless makes a sequence cut off at the end an error instead of holding it for a next
    // call.
    QStringDecoder decoder(m_name.constData(), QStringConverter::Flag::Stateless);
    QString out = decoder.decode(bytes);
    if (invalid)
        *invalid = decoder.hasError();
    return out;
}

#endif
