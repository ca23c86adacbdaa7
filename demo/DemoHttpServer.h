#pragma once

// cpp-httplib's server with a more forgiving request line. The client inserts some values
// unencoded (the password, the payout account, the item address), so a request target can
// hold a second "?" (an item address with a query, a password with "?") or blanks, which
// the library would refuse outright. This server hands the library a request line with
// those characters escaped, then gives the handlers the target exactly as it arrived.

#include <httplib.h>

namespace demo {

class DemoHttpServer : public httplib::Server
{
private:
    bool process_and_close_socket(socket_t sock) override;
};

// Rewrites one request line ("METHOD SP target SP HTTP/1.x CRLF") so that its target holds
// at most one "?" and no blank. Returns false, leaving line alone, when it is no request
// line that needs this. originalTarget receives the target as sent.
bool escapeRequestLine(std::string &line, std::string &originalTarget);

} // namespace demo
