#pragma once

// The HTTP side of the demo service: the ten plain-text actions on /softconn.aspx and the
// web pages. Replies of the actions never carry a separator inside a field.

#include "DemoDatabase.h"
#include "DemoOptions.h"
#include "DemoPassword.h"
#include "DemoWorkPool.h"

#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace demo {

class DemoService
{
public:
    static constexpr int kPageSize = 20;
    static constexpr int kMaxPage = 1000000;

    // Passwords are hashed on a pool of their own: as many threads as cores (at most 4),
    // below the priority of the threads that answer requests, and so many hashes waiting at
    // most that the HTTP server keeps threads free for everything else.
    static constexpr std::size_t kMaxHashesWaiting = 56;

    DemoService(DemoDatabase &db, const DemoOptions &options,
                DemoPassword::Cost passwordCost = DemoPassword::interactive());

    // Registers every route, the error and the exception handler on the server.
    void install(httplib::Server &server);

    // "host:port" the server is bound to; used for absolute addresses when a request
    // carries no usable Host header.
    void setAuthority(const std::string &authority);

private:
    void handleAction(const httplib::Request &req, httplib::Response &res);
    void handleHome(const httplib::Request &req, httplib::Response &res);
    void handleFeedback(const httplib::Request &req, httplib::Response &res, bool post);
    void handleGifts(const httplib::Request &req, httplib::Response &res);
    void handleMallListing(const httplib::Request &req, httplib::Response &res);
    void handleSearch(const httplib::Request &req, httplib::Response &res);
    // A GET of a rebate link shows what is bought and a form to confirm it; only the form's
    // POST records a purchase, then sends the browser on to /bought.aspx, so that reloading
    // either page never records another.
    void handleBuy(const httplib::Request &req, httplib::Response &res, bool post);
    void handleMallBuy(const httplib::Request &req, httplib::Response &res, bool post);
    void handleBought(const httplib::Request &req, httplib::Response &res);

    // "http://" ("https://" when serving TLS) + the Host the request came to (or the bound
    // address).
    std::string baseUrl(const httplib::Request &req) const;
    std::int64_t confirmedBefore() const;

    DemoDatabase &m_db;
    DemoOptions m_options;
    std::string m_authority;
    DemoPassword m_passwords;
    WorkPool m_hashing;
};

} // namespace demo
