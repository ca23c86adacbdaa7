// Raw bytes of one connection through the demo service's request handling: the head reader
// in front of cpp-httplib, the library, and every route and action on a database in memory.
// The first byte sets how the rest arrives (pieces of 1 to 64 bytes), the rest is what the
// client sends. Whatever arrives, what goes back must be whole HTTP/1.1 replies one after
// the other (a status line, headers with a Content-Length, that many body bytes), nothing
// after a reply that says the connection closes, and no more replies than request lines.

#include "DemoDatabase.h"
#include "DemoHttpServer.h"
#include "DemoOptions.h"
#include "DemoPassword.h"
#include "DemoService.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct Service
{
    demo::DemoDatabase db{":memory:"};
    demo::DemoOptions options;
    std::unique_ptr<demo::DemoService> service;
    demo::DemoHttpServer server;

    Service()
    {
        options.hasNotice = true;
        options.notice = "公告|notice";
        options.noticeUrl = "http://127.0.0.1/notice";
        options.confirmAfterSeconds = 0;
        // Password hashing at libsodium's smallest limits, so that runs stay quick.
        service = std::make_unique<demo::DemoService>(db, options, demo::DemoPassword::cheapest());
        service->install(server);
    }
};

class MemoryIo : public demo::ConnectionIo
{
public:
    MemoryIo(const char *data, std::size_t size, std::size_t piece)
        : m_data(data)
        , m_size(size)
        , m_piece(piece)
    {
    }

    bool waitReadable(demo::Clock::time_point) override { return true; }

    long read(char *data, std::size_t size, demo::Clock::time_point) override
    {
        const std::size_t n = std::min({size, m_piece, m_size - m_offset});
        std::memcpy(data, m_data + m_offset, n);
        m_offset += n;
        return static_cast<long>(n);
    }

    long write(const char *data, std::size_t size) override
    {
        m_written.append(data, size);
        return static_cast<long>(size);
    }

    void remoteAddress(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 40000;
    }
    void localAddress(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 8360;
    }

    const std::string &written() const { return m_written; }

private:
    const char *m_data;
    std::size_t m_size;
    std::size_t m_piece;
    std::size_t m_offset = 0;
    std::string m_written;
};

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// Checks the replies; returns how many final (non-1xx) replies there were.
std::size_t checkReplies(const std::string &out)
{
    std::size_t at = 0;
    std::size_t finals = 0;
    bool closed = false;
    while (at < out.size()) {
        if (closed || out.compare(at, 9, "HTTP/1.1 ") != 0)
            abort();
        const auto headEnd = out.find("\r\n\r\n", at);
        if (headEnd == std::string::npos)
            abort();
        const std::string head = lower(out.substr(at, headEnd + 4 - at));
        const int status = std::atoi(head.c_str() + 9);
        if (status < 100 || status > 599)
            abort();
        at = headEnd + 4;
        if (status < 200)
            continue;
        ++finals;
        const auto cl = head.find("\r\ncontent-length: ");
        if (cl == std::string::npos)
            abort();
        const std::size_t length = std::strtoul(head.c_str() + cl + 18, nullptr, 10);
        // A reply to HEAD carries the length but not the body.
        const bool bodyless = out.compare(at, 9, "HTTP/1.1 ") == 0 || at == out.size();
        if (!bodyless) {
            if (out.size() - at < length)
                abort();
            at += length;
        }
        closed = head.find("\r\nconnection: close\r\n") != std::string::npos;
    }
    return finals;
}

std::size_t lineEnds(const char *data, std::size_t size)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < size; ++i)
        n += data[i] == '\n' ? 1 : 0;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    // A fresh database now and then, so that what runs add does not pile up.
    static std::unique_ptr<Service> service;
    static unsigned runs = 0;
    if (!service || ++runs % 4096 == 0)
        service = std::make_unique<Service>();
    if (size == 0)
        return 0;
    const char *data = reinterpret_cast<const char *>(bytes) + 1;
    MemoryIo io(data, size - 1, 1 + bytes[0] % 64);
    service->server.serve(io);
    // FUZZ_DEMO_SHOW=1 prints what went back, to look at one input.
    static const bool show = std::getenv("FUZZ_DEMO_SHOW") != nullptr;
    if (show)
        std::fwrite(io.written().data(), 1, io.written().size(), stderr);
    const std::size_t replies = checkReplies(io.written());
    // Every reply answers a request line (a refusal may come before the line ends).
    if (replies > lineEnds(data, size - 1) + 1)
        abort();
    return 0;
}
