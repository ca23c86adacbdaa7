#pragma once

// Text helpers of the demo service: query parsing, UTF-8 checks, code-page conversion,
// HTML escaping, money formatting and the cleaning of values that go into plain-text replies.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace demo {

// One "key=value" pair of a query string, exactly as it arrived (nothing decoded).
struct RawParam
{
    std::string key;
    std::string value;
};

// Splits the query part of a request target ("/path?a=1&b=2") at "&" and at the first "="
// of each piece. Values stay raw: callers decide which ones are percent-encoded.
std::vector<RawParam> splitQuery(const std::string &target);

// The raw value of the first parameter named key, or nothing.
std::optional<std::string> findParam(const std::vector<RawParam> &params, const std::string &key);

// Percent-decoding of a form-encoded value ("+" is a space). Returns nothing for a malformed
// escape ("%", "%4", "%zz").
std::optional<std::string> percentDecode(const std::string &value);

// Percent-encoding of a value for an address we hand out: unreserved characters stay,
// everything else becomes %XX.
std::string percentEncode(const std::string &value);

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(const std::string &text);

// Converts GBK bytes to UTF-8; nothing when the bytes are not valid GBK.
std::optional<std::string> gbkToUtf8(const std::string &text);

// Makes a value safe to place as one field of a plain-text reply: the reply separators
// "|", "," and "^" become full-width look-alikes, control characters are dropped, and
// characters beyond U+FFFF (which the client cannot decode) become "?". Input must be UTF-8.
std::string replyField(const std::string &text);

// Trims ASCII blanks and control characters at both ends.
std::string trimmed(const std::string &text);

// Counts the characters of UTF-8 text (input must be valid UTF-8).
std::size_t utf8Length(const std::string &text);

// ASCII lower-casing; other bytes are left alone.
std::string asciiLower(std::string text);

// HTML escaping for element content and quoted attribute values.
std::string htmlEscape(const std::string &text);

// 1234 -> "12.34"; amounts are kept in cents throughout.
std::string formatCents(std::int64_t cents);

// Withdrawable amount as the client expects it: "0" when there is nothing, else two decimals.
std::string formatWithdrawable(std::int64_t cents);

// Seconds since the epoch as local "YYYY-MM-DD hh:mm:ss" (the zone of --time-zone).
std::string formatLocalTime(std::int64_t epochSeconds);

// A decimal page number from 1 to maxPage; nothing for anything else.
std::optional<int> parsePageNumber(const std::string &text, int maxPage);

} // namespace demo
