/*
 * Gathers one request head byte by byte and rebuilds it in a stricter form. feed() collects a
 * line, endLine() checks it and appends it to the rebuilt head, and any failure goes through
 * refuse(). The state leaves Incomplete once and is never reset, so an object serves a single
 * head. Bytes after the head are left to the caller.
 */
#include "DemoRequestHead.h"

namespace demo {

namespace {

// The methods cpp-httplib accepts; any other it answers 400 and keeps reading.
bool isLibraryMethod(const std::string &method)
{
    static const char *const methods[] = {"GET",     "HEAD",  "POST",  "PUT", "DELETE",
                                          "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
    for (const char *m : methods) {
        if (method == m)
            return true;
    }
    return false;
}

// The characters HTTP allows in a header name. The ranges are spelt out, so the answer does not
// depend on the locale.
bool isTokenChar(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    for (const char *p = "!#$%&'*+-.^_`|~"; *p; ++p) {
        if (c == *p)
            return true;
    }
    return false;
}

// An empty name, a blank before the colon and a continuation line that starts with a blank all
// fail, since a blank is no token character.
bool isHeaderLine(const std::string &line)
{
    const auto colon = line.find(':');
    if (colon == 0 || colon == std::string::npos)
        return false;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isTokenChar(line[i]))
            return false;
    }
    for (std::size_t i = colon + 1; i < line.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up are let through instead of comparing as negative.
        const auto b = static_cast<unsigned char>(line[i]);
        if ((b < 0x20 && b != '\t') || b == 0x7F)
            return false;
    }
    return true;
}

} // namespace

bool libraryRequestLine(const std::string &line, std::string &escaped, std::string &target)
{
    const auto methodEnd = line.find(' ');
    const auto versionStart = line.rfind(' ');
    // The first and the last blank delimit the target, so "GET /a b HTTP/1.1" has the target "/a
    // b". A line with a single blank, or with nothing between the two, is refused.
    if (methodEnd == std::string::npos || versionStart <= methodEnd + 1)
        return false;
    const std::string method = line.substr(0, methodEnd);
    const std::string version = line.substr(versionStart + 1);
    if (!isLibraryMethod(method) || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return false;
    target = line.substr(methodEnd + 1, versionStart - methodEnd - 1);

    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(line.size() + 16);
    out += method;
    out += ' ';
    bool question = false;
    for (const char c : target) {
        const auto b = static_cast<unsigned char>(c);
        // The first "?" stays and later ones are escaped: "/x?u=a?b c" becomes "/x?u=a%3Fb%20c".
        if (b <= 0x20 || b == 0x7F || (c == '?' && question)) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        } else {
            question = question || c == '?';
            out += c;
        }
    }
    out += ' ';
    out += version;
    escaped = std::move(out);
    return true;
}

std::size_t RequestHead::feed(const char *data, std::size_t size)
{
    std::size_t used = 0;
    while (used < size && m_state == State::Incomplete) {
        const char c = data[used++];
        if (c == '\n') {
            // Drops one CR only. Another one left in a header line is refused there as a control
            // character.
            if (!m_line.empty() && m_line.back() == '\r')
                m_line.pop_back();
            endLine();
            continue;
        }
        m_line.push_back(c);
        // Checked at every byte, so a line that never ends cannot make m_line grow past its limit.
        if (!m_requestLineDone) {
            // Room for the line end; escaping may still make the line too long (endLine).
            if (m_line.size() > kMaxRequestLine - 1)
                refuse(414);
        } else if (m_line.size() > kMaxHeaderLine - 1 || m_headerBytes + m_line.size() > kMaxHeaderBytes) {
            refuse(431);
        }
    }
    return used;
}

void RequestHead::endLine()
{
    // Empties m_line for the next line before any of the returns below.
    std::string line;
    line.swap(m_line);
    if (!m_requestLineDone) {
        // Blank lines before a request line are tolerated (a client's stray CR LF after a
        // body), within the request line's own budget.
        if (line.empty()) {
            // Until the request line arrives m_headerBytes counts blank lines, two bytes each
            // however they ended: 4096 of them reach 8192 and pass, one more is refused. It
            // restarts at zero for the headers.
            m_headerBytes += 2;
            if (m_headerBytes > kMaxRequestLine)
                refuse(400);
            return;
        }
        m_headerBytes = 0;
        std::string escaped;
        if (!libraryRequestLine(line, escaped, m_target))
            return refuse(400);
        // An escaped byte takes three, so a line that fitted as received can be too long now.
        if (escaped.size() + 2 > kMaxRequestLine)
            return refuse(414);
        m_libraryHead = escaped + "\r\n";
        m_requestLineDone = true;
        return;
    }
    if (line.empty()) {
        // A body framed both ways is how requests are smuggled past a proxy.
        if (m_hasTransferEncoding && m_hasContentLength)
            return refuse(400);
        if (m_hasTransferEncoding)
            m_bodyLength = -1;
        m_libraryHead += "\r\n";
        m_state = State::Complete;
        return;
    }
    // The order matters: takeFraming() relies on the colon that isHeaderLine() has made sure of.
    if (!isHeaderLine(line) || !takeFraming(line))
        return refuse(400);
    // The hundredth header line passes and the next is refused.
    if (++m_headerLines > kMaxHeaderLines)
        return refuse(431);
    m_headerBytes += line.size() + 2;
    m_libraryHead += line;
    m_libraryHead += "\r\n";
}

// Notes how the body is framed; false for a Content-Length that is no length or that
// differs from an earlier one.
bool RequestHead::takeFraming(const std::string &line)
{
    const auto colon = line.find(':');
    std::string name;
    // Header names are case-insensitive, so the name is lowered before it is compared.
    for (std::size_t i = 0; i < colon; ++i)
        name.push_back(static_cast<char>(line[i] >= 'A' && line[i] <= 'Z' ? line[i] - 'A' + 'a' : line[i]));
    if (name == "transfer-encoding") {
        m_hasTransferEncoding = true;
        return true;
    }
    if (name != "content-length")
        return true;
    std::size_t begin = colon + 1;
    std::size_t end = line.size();
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t'))
        ++begin;
    while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    // Fifteen digits fit a long long, so the loop below cannot overflow.
    if (begin == end || end - begin > 15)
        return false;
    long long length = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
        length = length * 10 + (line[i] - '0');
    }
    // A repeated length is accepted if the number is the same, so "5" and "05" agree.
    if (m_hasContentLength && length != m_bodyLength)
        return false;
    m_hasContentLength = true;
    m_bodyLength = length;
    return true;
}

void RequestHead::refuse(int status)
{
    m_state = State::Refused;
    m_refusal = status;
}

} // namespace demo
