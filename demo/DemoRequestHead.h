#pragma once

// The head of one HTTP request (request line and header lines), gathered and checked before
// cpp-httplib sees it. The server reads a whole head within its deadline and answers a bad
// one itself, once, so that the library only ever reads a complete, well-formed head:
// - The client inserts some values unencoded (the password, the payout account, the item
//   address), so a target can hold a second "?" or blanks, which the library would refuse.
//   The library gets the target with those escaped; the handlers get it as it arrived.
// - Lines may end in LF alone; the library gets CR LF throughout.
// - An over-long request line is refused as soon as it is seen, not when the head ends.

#include <cstddef>
#include <string>

namespace demo {

class RequestHead
{
public:
    // The library's own limits (CPPHTTPLIB_REQUEST_URI_MAX_LENGTH, CPPHTTPLIB_HEADER_MAX_LENGTH).
    static constexpr std::size_t kMaxRequestLine = 8192;
    static constexpr std::size_t kMaxHeaderLine = 8192;
    static constexpr std::size_t kMaxHeaderBytes = 32 * 1024;
    static constexpr std::size_t kMaxHeaderLines = 100;

    enum class State { Incomplete, Complete, Refused };

    // Takes bytes of the connection; returns how many belong to this head. Stops at the end
    // of the head or at the first byte that makes it refused.
    std::size_t feed(const char *data, std::size_t size);

    State state() const { return m_state; }
    // For a refused head: 400, 414 or 431.
    int refusal() const { return m_refusal; }
    // For a complete head: the head as the library is to read it.
    const std::string &libraryHead() const { return m_libraryHead; }
    // For a complete head: the request target exactly as it arrived.
    const std::string &target() const { return m_target; }
    // For a complete head: the length of the body that follows (Content-Length, 0 without
    // one), or -1 when its end is not known from the head (Transfer-Encoding).
    long long bodyLength() const { return m_bodyLength; }

private:
    void endLine();
    void refuse(int status);
    bool takeFraming(const std::string &line);

    State m_state = State::Incomplete;
    int m_refusal = 0;
    bool m_requestLineDone = false;
    std::size_t m_headerBytes = 0;
    std::size_t m_headerLines = 0;
    long long m_bodyLength = 0;
    bool m_hasContentLength = false;
    bool m_hasTransferEncoding = false;
    std::string m_line;
    std::string m_libraryHead;
    std::string m_target;
};

// The request line for the library: METHOD SP target SP HTTP/1.x, target escaped so that it
// holds at most one "?" and no byte below 0x21 nor 0x7F. line is without its line end.
// Returns false for anything that is no such line; target receives the target as sent.
bool libraryRequestLine(const std::string &line, std::string &escaped, std::string &target);

} // namespace demo
