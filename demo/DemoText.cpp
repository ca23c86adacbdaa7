/*
 * Turns raw request text into checked values and values back into safe output: query strings,
 * percent-encoding, UTF-8 and GBK, separator-free reply fields, HTML, money, times and page
 * numbers. splitQuery leaves keys and values still encoded, so a value found by findParam has to
 * pass through percentDecode, and its bytes then need isValidUtf8 or gbkToUtf8 before they count
 * as UTF-8. replyField relies on that, because the decoder it uses does not validate. Bad input
 * comes back as an empty optional, which differs from a present but empty string.
 */
#include "DemoText.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace demo {

namespace {

// Explicit ranges keep the answer independent of the locale; bytes from 0x80 up fail, so
// percentEncode escapes UTF-8 text byte by byte.
bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
        || c == '_' || c == '.' || c == '~';
}

// The -1 for a character that is no hex digit is what percentDecode tests for.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes one code point of valid UTF-8 at text[i], advancing i.
std::uint32_t nextCodePoint(const std::string &text, std::size_t &i)
{
    const auto b0 = static_cast<unsigned char>(text[i]);
    int extra = 0;
    std::uint32_t cp = b0;
    // The lead byte gives the number of following bytes and the top bits of the value. E4 B8 AD
    // starts with 4, becomes 0x138 after B8 and 0x4E2D after AD.
    if (b0 >= 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else if (b0 >= 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    }
    ++i;
    // The size test stops a sequence cut off at the end from being read past the string.
    for (int k = 0; k < extra && i < text.size(); ++k, ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return cp;
}

// Runs iconv over the whole input; nothing on any invalid or incomplete sequence.
std::optional<std::string> convert(iconv_t cd, const std::string &in)
{
    std::string out;
    out.resize(in.size() * 4 + 16);
    char *inPtr = const_cast<char *>(in.data());
    std::size_t inLeft = in.size();
    char *outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            // A full buffer is no failure: iconv has already advanced both pointers past what it
            // converted. Since resize may move the storage, outPtr is rebuilt from the count of
            // bytes used before going on.
            if (errno == E2BIG) {
                const std::size_t used = out.size() - outLeft;
                out.resize(out.size() * 2);
                outPtr = out.data() + used;
                outLeft = out.size() - used;
                continue;
            }
            return std::nullopt;
        }
    }
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

// Empty pieces are skipped and only the first '=' splits, so "?a=1&&b&c=x=y" gives a with "1", b
// with an empty value and c with "x=y".
std::vector<RawParam> splitQuery(const std::string &target)
{
    std::vector<RawParam> params;
    const auto q = target.find('?');
    if (q == std::string::npos)
        return params;
    std::string query = target.substr(q + 1);
    // A fragment never belongs to the query.
    const auto hash = query.find('#');
    if (hash != std::string::npos)
        query.resize(hash);
    std::size_t start = 0;
    // start may equal the size, where substr still yields an empty piece; after the last piece it
    // is size + 1, which ends the loop.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string piece = query.substr(start, end - start);
        if (!piece.empty()) {
            const auto eq = piece.find('=');
            if (eq == std::string::npos)
                params.push_back({piece, std::string()});
            else
                params.push_back({piece.substr(0, eq), piece.substr(eq + 1)});
        }
        start = end + 1;
    }
    return params;
}

// The first of several equal keys wins, and the comparison is on the key as sent, before any
// decoding.
std::optional<std::string> findParam(const std::vector<RawParam> &params, const std::string &key)
{
    for (const auto &p : params) {
        if (p.key == key)
            return p.value;
    }
    return std::nullopt;
}

std::optional<std::string> percentDecode(const std::string &value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must exist: "%41" has size 3 and passes at i = 0, while "%4" is refused.
            if (i + 2 >= value.size())
                return std::nullopt;
            const int hi = hexValue(value[i + 1]);
            const int lo = hexValue(value[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string percentEncode(const std::string &value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : value) {
        // Unsigned, so that the shift below gives an index from 0 to 15: byte 0xE4 becomes "%E4".
        // A space becomes "%20" and a plus "%2B", which percentDecode turns back correctly.
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

bool isValidUtf8(const std::string &text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        int extra;
        std::uint32_t cp;
        std::uint32_t min;
        // C0 and C1 are left out because they could only start overlong forms of ASCII.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1;
            cp = b0 & 0x1F;
            min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            cp = b0 & 0x0F;
            min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            cp = b0 & 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(extra) >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // min catches overlong forms the lead byte lets through, such as E0 80 80, which decodes
        // to 0. Surrogates and values above 0x10FFFF are refused too.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Yields nothing both when the converter can't be opened and when the bytes are not valid GBK.
std::optional<std::string> gbkToUtf8(const std::string &text)
{
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    auto out = convert(cd, text);
    iconv_close(cd);
    return out;
}

// Expects valid UTF-8 and returns UTF-8; GBK is used only to inspect characters. Separators become
// their full-width forms, so the text stays readable.
std::string replyField(const std::string &text)
{
    // The client reads replies in GBK and cuts them byte by byte, so a character whose GBK
    // form ends in the byte of a separator would be cut apart as well.
    iconv_t toGbk = iconv_open("GBK", "UTF-8");
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const std::uint32_t cp = nextCodePoint(text, i);
        if (cp == '|') {
            out += "\xEF\xBD\x9C"; // U+FF5C
        } else if (cp == ',') {
            out += "\xEF\xBC\x8C"; // U+FF0C
        } else if (cp == '^') {
            out += "\xEF\xBC\xBE"; // U+FF3E
        } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
            // dropped
        } else if (cp > 0xFFFF) {
            out.push_back('?');
        } else if (cp >= 0x80 && toGbk != reinterpret_cast<iconv_t>(-1)) {
            const std::string one = text.substr(start, i - start);
            // Puts the shared descriptor back in its initial state, so a failed conversion can't
            // affect the next character.
            iconv(toGbk, nullptr, nullptr, nullptr, nullptr);
            const auto gbk = convert(toGbk, one);
            // A character with no GBK form gives an empty optional here and is kept as it is.
            if (gbk && gbk->size() == 2 && ((*gbk)[1] == '|' || (*gbk)[1] == ',' || (*gbk)[1] == '^'))
                out.push_back('?');
            else
                out += one;
        } else {
            out += text.substr(start, i - start);
        }
    }
    if (toGbk != reinterpret_cast<iconv_t>(-1))
        iconv_close(toGbk);
    return out;
}

std::string trimmed(const std::string &text)
{
    std::size_t b = 0;
    std::size_t e = text.size();
    // Without the unsigned cast, UTF-8 bytes would be negative where char is signed and would be
    // trimmed as blanks.
    while (b < e && static_cast<unsigned char>(text[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20)
        --e;
    return text.substr(b, e - b);
}

// Counts code points, not bytes, by skipping continuation bytes; the text should be valid UTF-8.
std::size_t utf8Length(const std::string &text)
{
    std::size_t n = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

std::string asciiLower(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Quotes are escaped too, so the result also fits inside quoted attributes. Apply it once only: a
// second pass turns "&lt;" into "&amp;lt;".
std::string htmlEscape(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string formatCents(std::int64_t cents)
{
    const bool negative = cents < 0;
    // Adding 1 before negating avoids overflow for the smallest int64 value. For -5 this gives 4 +
    // 1 = 5, printed as "-0.05".
    const std::uint64_t v = negative ? static_cast<std::uint64_t>(-(cents + 1)) + 1 : static_cast<std::uint64_t>(cents);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%llu.%02llu", negative ? "-" : "",
                  static_cast<unsigned long long>(v / 100), static_cast<unsigned long long>(v % 100));
    return buf;
}

std::string formatWithdrawable(std::int64_t cents)
{
    return cents == 0 ? std::string("0") : formatCents(cents);
}

// Uses the time zone of the process, so the same instant can read differently on another machine.
std::string formatLocalTime(std::int64_t epochSeconds)
{
    const std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::optional<int> parsePageNumber(const std::string &text, int maxPage)
{
    // Nine digits at most reach 999999999, which fits a 32-bit int, so the sum below can't
    // overflow. Leading zeros pass, signs and spaces don't.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > maxPage)
        return std::nullopt;
    return value;
}

} // namespace demo
