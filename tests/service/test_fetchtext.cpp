// FetchText against a scripted loopback server: the exact request bytes of every action, each
// reply case, redirects, cookies, connection reuse, the time limits, and calls that arrive
// while another is outstanding.

#include "TestHome.h"
#include "FetchCall.h"
#include "ResponseCases.h"
#include "ScriptedServer.h"
#include "base/LocalText.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"

#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>
#endif

namespace {

using Result = FetchResult;

// The request FetchText must send for a target, with an optional Cookie value.
QByteArray expectedRequest(const QByteArray &target, quint16 port, const QByteArray &cookie = QByteArray())
{
    return clientRequest(target, "127.0.0.1:" + QByteArray::number(port), cookie);
}

#ifdef Q_OS_UNIX
// A listening socket whose accept queue is full, so that a further connection attempt is
// neither accepted nor refused. (Windows refuses such an attempt at once.)
class FullBacklog
{
public:
    FullBacklog()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
            m_fillers.append(fd);
        }
    }
    ~FullBacklog()
    {
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    QList<int> m_fillers;
};
#endif

// Accepts connections and never completes a TLS handshake on them: it stays silent, or it
// trickles the start of a record that never ends. Keeps what the client sent.
class StalledTlsServer : public QObject
{
public:
    explicit StalledTlsServer(bool trickle)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_sockets.append(socket);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { m_received += socket->readAll(); });
            }
        });
        if (trickle) {
            // A handshake record of 16 KiB announced, then its bytes one at a time.
            connect(&m_trickle, &QTimer::timeout, this, [this] {
                static const QByteArray header("\x16\x03\x03\x40\x00", 5);
                for (QTcpSocket *socket : std::as_const(m_sockets)) {
                    const qint64 sent = socket->property("sent").toLongLong();
                    socket->write(sent < header.size() ? header.mid(sent, 1) : QByteArray(1, '\x02'));
                    socket->setProperty("sent", sent + 1);
                }
            });
            m_trickle.start(20);
        }
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return int(m_sockets.size()); }
    const QByteArray &received() const { return m_received; }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_sockets;  // children of m_server
    QTimer m_trickle;
    QByteArray m_received;
};

} // namespace

class TestFetchText : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(LocalText::setCodePage("GBK"));
    }

    void actionRequests_data()
    {
        QTest::addColumn<QString>("path");  // address after the service base
        QTest::addColumn<QByteArray>("target");

        const QString code = "123456789012";
        const QString zhang = QString::fromUtf8("张 三");  // a space and two characters
        // A character whose second code-page byte is 0x5C, the code of "\".
        const QString trail5c = LocalText::decode("\x95\x5C");
        QTest::newRow("reg") << Protocol::regUrl("", code, zhang, "pw 1")
                             << QByteArray("/softconn.aspx?action=reg&code=123456789012&username=%E5%BC%A0+%E4%B8%89&password=pw%201");
        QTest::newRow("login") << Protocol::loginUrl("", code, "a+b,c", "s3cret")
                               << QByteArray("/softconn.aspx?action=login&code=123456789012&username=a%2Bb%2Cc&password=s3cret");
        // A blank or a control character cannot break the request line; "+", "&" and "%" go as typed.
        QTest::newRow("login, password with a blank, a tab and +&%")
            << Protocol::loginUrl("", code, "u", "pa ss\tx+&%")
            << QByteArray("/softconn.aspx?action=login&code=123456789012&username=u&password=pa%20ss%09x+&%");
        QTest::newRow("pptixian, account ending in a line break")
            << Protocol::payoutRequestUrl("", "12345\r\n", code)
            << QByteArray("/softconn.aspx?action=pptixian&mail=12345%0D%0A&code=123456789012");
        QTest::newRow("login, password cut at #") << Protocol::loginUrl("", code, "u", "ab#cd")
                                                  << QByteArray("/softconn.aspx?action=login&code=123456789012&username=u&password=ab");
        QTest::newRow("login, password in the code page") << Protocol::loginUrl("", code, "u", QString::fromUtf8("中") + trail5c)
                                                          << QByteArray("/softconn.aspx?action=login&code=123456789012&username=u&password=\xD6\xD0\x95\x5C");
        QTest::newRow("ppgetsearchurl") << Protocol::searchUrl("", QString::fromUtf8("连衣裙 红"), code)
                                        << QByteArray("/softconn.aspx?action=ppgetsearchurl&urlstr=%E8%BF%9E%E8%A1%A3%E8%A3%99+%E7%BA%A2&code=123456789012");
        QTest::newRow("ppgetshopinfo") << Protocol::shopInfoUrl("", "http://item.example/1.html?a=1&b=2", code)
                                       << QByteArray("/softconn.aspx?action=ppgetshopinfo&urlstr=http://item.example/1.html?a=1&b=2&code=123456789012");
        QTest::newRow("ppgetshopinfo, backslashes") << Protocol::shopInfoUrl("", "http:\\\\item.example\\1.html", code)
                                                    << QByteArray("/softconn.aspx?action=ppgetshopinfo&urlstr=http://item.example/1.html&code=123456789012");
        QTest::newRow("ppgetshopinfo, # drops the code") << Protocol::shopInfoUrl("", "http://item.example/1.html#top", code)
                                                         << QByteArray("/softconn.aspx?action=ppgetshopinfo&urlstr=http://item.example/1.html");
        QTest::newRow("getlist") << Protocol::purchaseListUrl("", code, 3)
                                 << QByteArray("/softconn.aspx?action=getlist&code=123456789012&page=3");
        QTest::newRow("getmalllist") << Protocol::mallPurchaseListUrl("", code, 1)
                                     << QByteArray("/softconn.aspx?action=getmalllist&code=123456789012&page=1");
        QTest::newRow("gettxlist") << Protocol::payoutListUrl("", code)
                                   << QByteArray("/softconn.aspx?action=gettxlist&code=123456789012");
        QTest::newRow("pptixian") << Protocol::payoutRequestUrl("", "12345@qq.com", code)
                                  << QByteArray("/softconn.aspx?action=pptixian&mail=12345@qq.com&code=123456789012");
        QTest::newRow("editmail") << Protocol::changePayoutAccountUrl("", "10001", code)
                                  << QByteArray("/softconn.aspx?action=editmail&mail=10001&code=123456789012");
        QTest::newRow("checklog") << Protocol::noticeUrl("") << QByteArray("/softconn.aspx?action=checklog");
    }

    void actionRequests()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, target);
        ScriptedServer server;
        // The first reply sets a cookie; the action's request must carry it back.
        server.addReply(ScriptedServer::okReply("1", "Set-Cookie: sid=abc; path=/\r\n"));
        server.addReply(ScriptedServer::okReply("done"));
        HttpClient client;
        QCOMPARE(fetch(client, server.base() + "/softconn.aspx?action=checklog").text, QString("1"));
        const Result r = fetch(client, server.base() + path);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.text, QString("done"));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(0), expectedRequest("/softconn.aspx?action=checklog", server.port()));
        QCOMPARE(server.requests().at(1), expectedRequest(target, server.port(), "sid=abc"));
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        for (const ResponseCase &c : responseCases())
            QTest::newRow(c.name) << c.raw << c.fetchOk << c.text;
    }

    void replies()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        ScriptedServer server;
        server.addReply(raw);
        HttpClient client;
        const Result r = fetch(client, server.base() + "/softconn.aspx?action=getlist&code=1&page=1");
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.text, text);
        QCOMPARE(server.requests().size(), 1);
    }

    void oversizedHeaderBlockFails()
    {
        ScriptedServer server;
        server.addReply("HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(300 * 1024, 'a') + "\r\nContent-Length: 2\r\n\r\nok");
        HttpClient client;
        QVERIFY(!fetch(client, server.base() + "/softconn.aspx?action=checklog").ok);
    }

    void redirectChain_data()
    {
        QTest::addColumn<int>("redirects");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("requests");
        QTest::newRow("one") << 1 << "end" << 2;
        QTest::newRow("fourteen are followed") << 14 << "end" << 15;
        QTest::newRow("the fifteenth ends the call") << 15 << "" << 15;
    }

    void redirectChain()
    {
        QFETCH(int, redirects);
        QFETCH(QString, text);
        QFETCH(int, requests);
        ScriptedServer server;
        for (int i = 1; i <= redirects; ++i)
            server.addReply("HTTP/1.1 302 Found\r\nLocation: /r" + QByteArray::number(i)
                                + "\r\nContent-Length: 7\r\n\r\ndropped",
                            i % 2 ? ScriptedServer::After::KeepOpen : ScriptedServer::After::Close);
        server.addReply(ScriptedServer::okReply("end"));
        HttpClient client;
        const Result r = fetch(client, server.base() + "/r0");
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.text, text);
        QCOMPARE(server.requests().size(), requests);
        for (int i = 0; i < requests; ++i)
            QCOMPARE(server.requests().at(i), expectedRequest("/r" + QByteArray::number(i), server.port()));
    }

    void redirectTargets_data()
    {
        QTest::addColumn<QByteArray>("reply");  // "%PORT%" stands for the server's port
        QTest::addColumn<QByteArray>("target");
        const QByteArray tail = "\r\nContent-Length: 0\r\n\r\n";
        QTest::newRow("absolute path") << "HTTP/1.1 302 Found\r\nLocation: /p?q=1" + tail << QByteArray("/p?q=1");
        QTest::newRow("relative path") << "HTTP/1.1 301 Moved\r\nLocation: p" + tail << QByteArray("/dir/p");
        QTest::newRow("query only") << "HTTP/1.1 303 See Other\r\nLocation: ?q" + tail << QByteArray("/dir/page.aspx?q");
        QTest::newRow("scheme-relative") << "HTTP/1.1 307 Temporary\r\nLocation: //127.0.0.1:%PORT%/s" + tail << QByteArray("/s");
        QTest::newRow("absolute") << "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:%PORT%/a\\b" + tail << QByteArray("/a/b");
        QTest::newRow("fragment cut") << "HTTP/1.1 302 Found\r\nLocation: /f?x=1#frag" + tail << QByteArray("/f?x=1");
        QTest::newRow("200 with Location") << "HTTP/1.1 200 OK\r\nLocation: /two" + tail << QByteArray("/two");
        QTest::newRow("404 with Location") << "HTTP/1.1 404 Not Found\r\nLocation: /four" + tail << QByteArray("/four");
        QTest::newRow("300") << "HTTP/1.1 300 Choices\r\nLocation: /c" + tail << QByteArray("/c");
        QTest::newRow("blanks in the target") << "HTTP/1.1 302 Found\r\nLocation: /next page?q=a b\tc" + tail
                                              << QByteArray("/next%20page?q=a%20b%09c");
    }

    void redirectTargets()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, target);
        ScriptedServer server;
        server.addReply(reply.replace("%PORT%", QByteArray::number(server.port())));
        server.addReply(ScriptedServer::okReply("done"));
        HttpClient client;
        const Result r = fetch(client, server.base() + "/dir/page.aspx?x=1");
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.text, QString("done"));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(1), expectedRequest(target, server.port()));
    }

    void refusedRedirects_data()
    {
        QTest::addColumn<QString>("location");  // "%1" stands for the server's port
        QTest::newRow("another scheme") << "ftp://127.0.0.1:%1/x";
        // User-info is refused rather than looked up as part of the host name.
        QTest::newRow("user and password") << "http://user:pw@127.0.0.1:%1/x";
        QTest::newRow("user only") << "http://user@127.0.0.1:%1/x";
        QTest::newRow("scheme-relative with user") << "//user@127.0.0.1:%1/x";
        QTest::newRow("https with user") << "https://user@127.0.0.1:%1/x";
    }

    void refusedRedirects()
    {
        QFETCH(QString, location);
        ScriptedServer server;
        server.addReply("HTTP/1.1 302 Found\r\nLocation: " + location.arg(server.port()).toLatin1()
                        + "\r\nContent-Length: 0\r\n\r\n");
        server.addReply(ScriptedServer::okReply("never"));
        HttpClient client;
        const Result r = fetch(client, server.base() + "/softconn.aspx?action=checklog");
        QVERIFY(!r.ok);
        // Refused as it stands, not looked up with the user-info as part of the host name.
        QCOMPARE(r.error, QStringLiteral("redirect to an address that cannot be requested"));
        QCOMPARE(server.requests().size(), 1);
    }

    void cookiesFromRedirects()
    {
        ScriptedServer server;
        server.addReply("HTTP/1.1 302 Found\r\nSet-Cookie: a=1; path=/\r\nSet-cookie2: b=2; Version=1; Path=/\r\n"
                        "Location: /next\r\nContent-Length: 0\r\n\r\n");
        server.addReply("HTTP/1.1 200 OK\r\nSet-Cookie: a=3; path=/\r\nContent-Length: 2\r\n\r\nok");
        server.addReply(ScriptedServer::okReply("again"));
        server.addReply(ScriptedServer::okReply("fresh"));
        HttpClient client;
        QCOMPARE(fetch(client, server.base() + "/start").text, QString("ok"));
        QCOMPARE(fetch(client, server.base() + "/later").text, QString("again"));
        QCOMPARE(server.requests().at(1), expectedRequest("/next", server.port(), "a=1; b=2"));
        // A later cookie of the same name, domain and path replaces the earlier one.
        QCOMPARE(server.requests().at(2), expectedRequest("/later", server.port(), "a=3; b=2"));
        // Cookies live in the client's memory only: a new client (a new run) sends none.
        HttpClient restarted;
        QCOMPARE(fetch(restarted, server.base() + "/after-restart").text, QString("fresh"));
        QCOMPARE(server.requests().at(3), expectedRequest("/after-restart", server.port()));
    }

    void connectionUse_data()
    {
        using After = ScriptedServer::After;
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("firstOk");
        QTest::addColumn<QList<int>>("connections");
        const QByteArray redirect = "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n";
        const QByteArray notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!";
        // A redirect travels over the connection the server keeps open; the call after it
        // connects anew, because a successful call closes its connection.
        QTest::newRow("redirect, kept open") << redirect << int(After::KeepOpen) << true << QList<int>{1, 1, 2};
        QTest::newRow("redirect, closed") << redirect << int(After::Close) << true << QList<int>{1, 2, 3};
        QTest::newRow("redirect, HTTP/1.0") << QByteArray(redirect).replace("HTTP/1.1", "HTTP/1.0") << int(After::KeepOpen)
                                            << true << QList<int>{1, 2, 3};
        // A failed call leaves an open connection open, and the next call sends over it.
        QTest::newRow("error reply, kept open") << notFound << int(After::KeepOpen) << false << QList<int>{1, 1};
        QTest::newRow("error reply, closed") << notFound << int(After::Close) << false << QList<int>{1, 2};
        QTest::newRow("success, kept open") << ScriptedServer::okReply("x") << int(After::KeepOpen) << true << QList<int>{1, 2};
        // Replies without a body end with their head: the call does not wait for the server
        // to close, and a 304 leaves the connection fit for the next call.
        QTest::newRow("204, kept open") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << int(After::KeepOpen) << true
                                        << QList<int>{1, 2};
        QTest::newRow("304, kept open") << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n")
                                        << int(After::KeepOpen) << false << QList<int>{1, 1};
    }

    void connectionUse()
    {
        QFETCH(QByteArray, first);
        QFETCH(int, after);
        QFETCH(bool, firstOk);
        QFETCH(QList<int>, connections);
        ScriptedServer server;
        server.addReply(first, ScriptedServer::After(after));
        if (first.contains("Location"))
            server.addReply(ScriptedServer::okReply("b"), ScriptedServer::After::KeepOpen);
        server.addReply(ScriptedServer::okReply("next"));
        HttpClient client;
        client.setReadTimeout(10000);  // a reply wrongly awaited fails in seconds, not in a minute
        const Result firstCall = fetch(client, server.base() + "/a");
        QVERIFY2(firstCall.ok == firstOk, qPrintable(firstCall.error));
        const Result r = fetch(client, server.base() + "/c");
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.text, QString("next"));
        QCOMPARE(server.requestConnections(), connections);
    }

    // Bytes after a complete reply answer no request of ours, so the connection they came on
    // carries no further request: were it used, they would be read as the next answer. They
    // may come behind the reply or while the connection waits between calls.
    void leftoverBytesRetireTheConnection_data()
    {
        QTest::addColumn<QByteArray>("first");  // answered on a connection kept open
        QTest::addColumn<QByteArray>("later");  // written to it once the first call has ended
        QTest::addColumn<bool>("sameCall");     // the next request is the first reply's redirect
        const QByteArray notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!";
        const QByteArray redirect = "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n";
        const QByteArray stray = ScriptedServer::okReply("stale");
        QTest::newRow("error reply, bytes behind it") << notFound + stray << QByteArray() << false;
        QTest::newRow("error reply, bytes while idle") << notFound << stray << false;
        QTest::newRow("error reply, one stray byte while idle") << notFound << QByteArray("\n") << false;
        QTest::newRow("redirect, bytes behind it") << redirect + stray << QByteArray() << true;
    }

    void leftoverBytesRetireTheConnection()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, later);
        QFETCH(bool, sameCall);
        ScriptedServer server;
        server.addReply(first, ScriptedServer::After::KeepOpen);
        server.addReply(ScriptedServer::okReply("next"));
        HttpClient client;
        Result r = fetch(client, server.base() + "/a");
        if (!sameCall) {
            QVERIFY(!r.ok);
            if (!later.isEmpty())
                QVERIFY(server.writeToOpenConnections(later));
            r = fetch(client, server.base() + "/c");
        }
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.text, QString("next"));
        QCOMPARE(server.requestConnections(), (QList<int>{1, 2}));
    }

    void staleKeptConnectionIsReplaced()
    {
        // The server drops the connection a failed call left open; the next call still gets
        // its answer, over a new connection.
        ScriptedServer server;
        server.addReply("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", ScriptedServer::After::KeepOpen);
        server.addReply(ScriptedServer::okReply("fine"));
        HttpClient client;
        QVERIFY(!fetch(client, server.base() + "/a").ok);
        server.closeIdleConnections();
        const Result r = fetch(client, server.base() + "/b");
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.text, QString("fine"));
        QCOMPARE(server.requestConnections().last(), 2);
        // The new connection was made before anything was written: the request went once.
        QCOMPARE(server.requests().size(), 2);
    }

    void droppedRequestIsNotSentAgain_data()
    {
        QTest::addColumn<QByteArray>("first");  // leaves the connection open
        QTest::addColumn<bool>("sameCall");     // the dropped request is a redirect of the first call
        QTest::newRow("next call after an error reply")
            << QByteArray("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n") << false;
        QTest::newRow("redirect in the same call")
            << QByteArray("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n") << true;
    }

    void droppedRequestIsNotSentAgain()
    {
        // The server takes the request on the kept connection and closes it unanswered. The
        // request may already have acted (a payout), so it is not sent again: the call fails.
        QFETCH(QByteArray, first);
        QFETCH(bool, sameCall);
        ScriptedServer server;
        server.addReply(first, ScriptedServer::After::KeepOpen);
        server.addStep({QByteArray(), ScriptedServer::After::Close, false});  // dropped
        server.addReply(ScriptedServer::okReply("next"));
        HttpClient client;
        if (!sameCall)
            QVERIFY(!fetch(client, server.base() + "/a").ok);
        const Result r = fetch(client, server.base() + (sameCall ? "/a" : "/b"));
        QVERIFY(!r.ok);
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(ScriptedServer::targetOf(server.requests().at(1)), QByteArray("/b"));
        QCOMPARE(server.requestConnections(), (QList<int>{1, 1}));
        // The client is free again, and the next call connects anew.
        QCOMPARE(fetch(client, server.base() + "/c").text, QString("next"));
        QCOMPARE(server.requestConnections(), (QList<int>{1, 1, 2}));
    }

    void hostName()
    {
        // A host name is looked up and its IPv4 address used; Host names it as the address does.
        ScriptedServer server;
        server.addReply(ScriptedServer::okReply("by name"));
        HttpClient client;
        const Result r = fetch(client, QStringLiteral("http://localhost:%1/x").arg(server.port()));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.text, QString("by name"));
        QVERIFY(server.requests().at(0).contains("\r\nHost: localhost:" + QByteArray::number(server.port()) + "\r\n"));
    }

    void connectionRefused()
    {
        quint16 port;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        HttpClient client;
        const Result r = fetch(client, QStringLiteral("http://127.0.0.1:%1/softconn.aspx?action=checklog").arg(port));
        QVERIFY(!r.ok);
    }

    void unusableAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("https with user-info") << "https://user@127.0.0.1:%1/x";
        QTest::newRow("ftp") << "ftp://127.0.0.1:%1/x";
        QTest::newRow("no scheme") << "127.0.0.1:%1/x";
        QTest::newRow("port out of range") << "http://127.0.0.1:99999/x";
    }

    void unusableAddresses()
    {
        QFETCH(QString, address);
        ScriptedServer server;
        server.addReply(ScriptedServer::okReply("never"));
        HttpClient client;
        QVERIFY(!fetch(client, address.contains("%1") ? address.arg(server.port()) : address).ok);
        QVERIFY(server.requests().isEmpty());
    }

#ifdef Q_OS_UNIX
    void connectTimeLimit()
    {
        FullBacklog backlog;
        QVERIFY(backlog.port() != 0);
        HttpClient client;
        client.setConnectTimeout(300);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(20);
        const Result r = fetch(client, QStringLiteral("http://127.0.0.1:%1/x").arg(backlog.port()));
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("no connection within the time limit"));
        QVERIFY(ticks > 0);  // the event loop kept running while the connection was pending
    }
#endif

    // A TLS handshake that the server never completes fails the call: after the handshake's
    // own limit, or the connect limit when that comes first (the handshake is part of
    // connecting). Bytes that trickle in extend neither.
    void tlsHandshakeLimits_data()
    {
        QTest::addColumn<bool>("trickle");
        QTest::addColumn<int>("connectMs");
        QTest::addColumn<int>("handshakeMs");
        QTest::addColumn<QString>("error");
        const QString handshake = "no TLS handshake within the time limit";
        const QString connect = "no connection within the time limit";
        QTest::newRow("silent server, handshake limit") << false << 10000 << 300 << handshake;
        QTest::newRow("trickling server, handshake limit") << true << 10000 << 300 << handshake;
        QTest::newRow("silent server, connect limit") << false << 300 << 10000 << connect;
        QTest::newRow("trickling server, connect limit") << true << 300 << 10000 << connect;
    }

    void tlsHandshakeLimits()
    {
        QFETCH(bool, trickle);
        QFETCH(int, connectMs);
        QFETCH(int, handshakeMs);
        QFETCH(QString, error);
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        StalledTlsServer server(trickle);
        QVERIFY(server.port() != 0);
        HttpClient client;
        client.setConnectTimeout(connectMs);
        client.setHandshakeTimeout(handshakeMs);
        const Result r = fetch(client, QStringLiteral("https://127.0.0.1:%1/x").arg(server.port()));
        QVERIFY(!r.ok);
        QCOMPARE(r.error, error);
        // The connection stood and the client had begun its handshake.
        QCOMPARE(server.connections(), 1);
        QVERIFY(server.received().startsWith('\x16'));
        // The client is free for the next call.
        ScriptedServer next;
        next.addReply(ScriptedServer::okReply("next"));
        QCOMPARE(fetch(client, next.base() + "/next").text, QString("next"));
    }

    void readTimeLimit()
    {
        ScriptedServer server;
        server.addStep({QByteArray(), ScriptedServer::After::KeepOpen, false});  // never answered
        server.addReply(ScriptedServer::okReply("later"));
        HttpClient client;
        client.setReadTimeout(300);
        const Result r = fetch(client, server.base() + "/slow");
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("no reply data within the time limit"));
        // The abandoned connection is not reused.
        QCOMPARE(fetch(client, server.base() + "/next").text, QString("later"));
        QCOMPARE(server.requestConnections(), (QList<int>{1, 2}));
    }

    void readLimitCountsSilenceNotTotalTime()
    {
        // A reply that keeps arriving is not cut off, however long it takes in total.
        ScriptedServer server;
        server.addReply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", ScriptedServer::After::KeepOpen);
        HttpClient client;
        client.setReadTimeout(400);
        QTimer feeder;
        int sent = 0;
        connect(&server, &ScriptedServer::requestArrived, this, [&] { feeder.start(100); });
        connect(&feeder, &QTimer::timeout, this, [&] {
            if (sent < 10 && server.writeToOpenConnections(QByteArray(1, char('0' + sent))))
                ++sent;
        });
        const Result r = fetch(client, server.base() + "/trickle");
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.text, QString("0123456789"));
    }

    void exchangeTimeLimit()
    {
        // A reply that trickles in never falls silent long enough for the silence limit, but
        // the exchange as a whole has its own limit; the next call then runs.
        ScriptedServer server;
        server.addReply("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", ScriptedServer::After::KeepOpen);
        server.addReply(ScriptedServer::okReply("next"));
        HttpClient client;
        client.setReadTimeout(2000);
        client.setExchangeTimeout(600);
        QTimer feeder;
        connect(&server, &ScriptedServer::requestArrived, this, [&](int index) {
            if (index == 0)
                feeder.start(20);
        });
        connect(&feeder, &QTimer::timeout, this, [&] { server.writeToOpenConnections("x"); });
        const Result r = fetch(client, server.base() + "/trickle");
        feeder.stop();
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("no complete reply within the time limit"));
        QCOMPARE(fetch(client, server.base() + "/next").text, QString("next"));
        QCOMPARE(server.requestConnections(), (QList<int>{1, 2}));
    }

    void bodyLimit_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("ok");
        QTest::newRow("at the limit") << ScriptedServer::okReply(QByteArray(1000, 'a')) << true;
        QTest::newRow("length over the limit") << ScriptedServer::okReply(QByteArray(1001, 'a')) << false;
        QTest::newRow("chunks over the limit") << chunkedReply({QByteArray(600, 'a'), QByteArray(401, 'a')}) << false;
        QTest::newRow("until close over the limit") << "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(1001, 'a') << false;
        QTest::newRow("redirect body over the limit")
            << "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 1001\r\n\r\n" + QByteArray(1001, 'a') << false;
    }

    void bodyLimit()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, ok);
        ScriptedServer server;
        server.addReply(raw);
        server.addReply(ScriptedServer::okReply("b"));
        HttpClient client;
        client.setMaxBodyBytes(1000);
        const Result r = fetch(client, server.base() + "/a");
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.text.size(), ok ? 1000 : 0);
    }

    void largeReplies_data()
    {
        // Far more than the socket holds at once, so the reply is read and decoded in many
        // slices; the text must come out whole.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("text");
        QByteArray body;
        for (int i = 0; body.size() < 3 * 1024 * 1024; ++i)
            body += "2024-05-01 12:00,\xE5\xA4\x8F\xE5\xAD\xA3,128.00," + QByteArray::number(i) + "|";
        const QString text = QString::fromUtf8(body);
        QList<QByteArray> chunks;
        for (qsizetype pos = 0; pos < body.size(); pos += 4093)
            chunks.append(body.mid(pos, 4093));
        QTest::newRow("length") << ScriptedServer::okReply(body) << text;
        QTest::newRow("chunked") << chunkedReply(chunks) << text;
        QTest::newRow("until close") << "HTTP/1.1 200 OK\r\n\r\n" + body << text;
    }

    void largeReplies()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, text);
        ScriptedServer server;
        server.addReply(raw);
        HttpClient client;
        const Result r = fetch(client, server.base() + "/big");
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(r.text == text);
    }

    void cookieFlood()
    {
        // Three redirects each set 1,000 cookies: the store keeps the newest 50 of the host,
        // and the Cookie header stays small.
        ScriptedServer server;
        for (int round = 1; round <= 3; ++round) {
            QByteArray reply = "HTTP/1.1 302 Found\r\nLocation: /r" + QByteArray::number(round) + "\r\n";
            for (int i = 0; i < 1000; ++i)
                reply += "Set-Cookie: c" + QByteArray::number(round) + "_" + QByteArray::number(i) + "=v; path=/\r\n";
            server.addReply(reply + "Content-Length: 0\r\n\r\n", ScriptedServer::After::KeepOpen);
        }
        server.addReply(ScriptedServer::okReply("done"));
        HttpClient client;
        const Result r = fetch(client, server.base() + "/r0");
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(server.requests().size(), 4);
        QByteArray expected;
        for (int i = 950; i < 1000; ++i)
            expected += (expected.isEmpty() ? "" : "; ") + QByteArray("c3_") + QByteArray::number(i) + "=v";
        QCOMPARE(server.requests().at(3), expectedRequest("/r3", server.port(), expected));
    }

    void controlCharacterCookieNotEchoed()
    {
        // A bare CR inside a cookie would split the next request's Cookie line.
        ScriptedServer server;
        server.addReply("HTTP/1.1 302 Found\r\nSet-Cookie: good=1; path=/\r\n"
                        "Set-Cookie: bad=x\rX-Injected: 1; path=/\r\nSet-Cookie: b\rad=2; path=/\r\n"
                        "Location: /next\r\nContent-Length: 0\r\n\r\n");
        server.addReply(ScriptedServer::okReply("ok"));
        HttpClient client;
        QCOMPARE(fetch(client, server.base() + "/start").text, QString("ok"));
        QCOMPARE(server.requests().at(1), expectedRequest("/next", server.port(), "good=1"));
    }

    void callsWaitTheirTurn()
    {
        // Three calls queued at once: the exchanges never overlap on the wire, go first in,
        // first out, and every continuation gets its own answer, in the order they arrive.
        ScriptedServer server;
        server.addStep({ScriptedServer::okReply("first"), ScriptedServer::After::Close, true});
        server.addReply(ScriptedServer::okReply("second"));
        server.addReply(ScriptedServer::okReply("third"));
        HttpClient client;
        QStringList answers;
        for (const char *path : {"/1", "/2", "/3"})
            client.FetchText(server.base() + path, this, [&answers](FetchReply r) { answers << r.text; });
        QVERIFY(answers.isEmpty());  // never inside FetchText
        connect(&server, &ScriptedServer::requestArrived, this, [&](int index) {
            if (index == 0)
                QTimer::singleShot(0, &server, &ScriptedServer::release);
        });
        QTRY_COMPARE(answers, QStringList({"first", "second", "third"}));
        QCOMPARE(server.requests().size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(ScriptedServer::targetOf(server.requests().at(i)), "/" + QByteArray::number(i + 1));
        const QStringList log = server.log();
        QVERIFY(log.indexOf("request 2") > log.indexOf("reply 1"));
        QVERIFY(log.indexOf("request 3") > log.indexOf("reply 2"));
        QVERIFY(!client.busy());
    }

    void buyerCallsGoBeforeWatchCalls()
    {
        // Two watch calls queued, the first on the wire; a buyer's call queued meanwhile goes
        // next, before the second watch call.
        ScriptedServer server;
        server.addStep({ScriptedServer::okReply("w1"), ScriptedServer::After::Close, true});
        server.addReply(ScriptedServer::okReply("buyer"));
        server.addReply(ScriptedServer::okReply("w2"));
        HttpClient client;
        QStringList answers;
        const auto record = [&answers](FetchReply r) { answers << r.text; };
        client.FetchText(server.base() + "/w1", this, record, FetchPriority::Watch);
        client.FetchText(server.base() + "/w2", this, record, FetchPriority::Watch);
        QTRY_COMPARE(server.requests().size(), 1);
        client.FetchText(server.base() + "/buyer", this, record);
        QCOMPARE(client.waitingCalls(), 2);
        server.release();
        QTRY_COMPARE(answers, QStringList({"w1", "buyer", "w2"}));
        QCOMPARE(ScriptedServer::targetOf(server.requests().at(1)), QByteArray("/buyer"));
    }

    void aReplyIsHandledWhileAnotherHandlerWaits()
    {
        // The first continuation holds a box open (a loop of its own); the second reply is
        // handled when it arrives, not when the box closes.
        ScriptedServer server;
        server.addReply(ScriptedServer::okReply("first"));
        server.addReply(ScriptedServer::okReply("second"));
        HttpClient client;
        bool secondHandled = false;
        bool seenWhileOpen = false;
        client.FetchText(server.base() + "/1", this, [&](FetchReply) {
            QEventLoop box;
            QTimer poll;
            connect(&poll, &QTimer::timeout, &box, [&] {
                if (secondHandled)
                    box.quit();
            });
            poll.start(5);
            QTimer::singleShot(10000, &box, &QEventLoop::quit);
            box.exec();
            seenWhileOpen = secondHandled;
        });
        client.FetchText(server.base() + "/2", this, [&](FetchReply r) { secondHandled = r.text == "second"; });
        QTRY_VERIFY(seenWhileOpen);
    }

    void clientDestroyedDuringACall()
    {
        // The window closes (and takes the client with it) while calls wait: their
        // continuations never run, and nothing touches the gone client.
        ScriptedServer server;
        server.addStep({ScriptedServer::okReply("late"), ScriptedServer::After::Close, true});
        auto *client = new HttpClient;
        int continued = 0;
        client->FetchText(server.base() + "/x", this, [&](FetchReply) { ++continued; });
        client->FetchText(server.base() + "/y", this, [&](FetchReply) { ++continued; });
        QTRY_COMPARE(server.requests().size(), 1);
        delete client;
        server.release();
        QTest::qWait(50);
        QCOMPARE(continued, 0);
        QCOMPARE(server.requests().size(), 1);
    }

    void goneContextDropsTheContinuation()
    {
        // A dialog closed while its call is on the wire: the call ends with it, its
        // continuation is dropped, and the next call runs.
        ScriptedServer server;
        server.addStep({ScriptedServer::okReply("dropped"), ScriptedServer::After::Close, true});
        server.addReply(ScriptedServer::okReply("next"));
        HttpClient client;
        auto *dialog = new QObject;
        bool ran = false;
        client.FetchText(server.base() + "/a", dialog, [&](FetchReply) { ran = true; });
        QTRY_COMPARE(server.requests().size(), 1);
        delete dialog;
        QCOMPARE(fetch(client, server.base() + "/b").text, QString("next"));
        QVERIFY(!ran);
    }

    void cancelOnTheWireClosesTheExchange_data()
    {
        QTest::addColumn<bool>("byHandle");  // else the call's context goes away
        QTest::newRow("handle") << true;
        QTest::newRow("context gone") << false;
    }

    void cancelOnTheWireClosesTheExchange()
    {
        // An error reply leaves the connection open for reuse; the next call on it is
        // cancelled before its reply comes. The call queued behind it starts at once, on a
        // fresh connection, and the abandoned reply written afterwards never becomes its own.
        QFETCH(bool, byHandle);
        ScriptedServer server;
        server.addReply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", ScriptedServer::After::KeepOpen);
        server.addStep({ScriptedServer::okReply("abandoned"), ScriptedServer::After::KeepOpen, true});
        server.addReply(ScriptedServer::okReply("own"));
        HttpClient client;
        QVERIFY(!fetch(client, server.base() + "/error").ok);
        auto *dialog = new QObject;
        bool ran = false;
        FetchHandle handle = client.FetchText(server.base() + "/a", dialog, [&](FetchReply) { ran = true; });
        QTRY_COMPARE(server.requests().size(), 2);
        QCOMPARE(server.requestConnections().at(1), 1);
        QVERIFY(handle.pending());
        Result next;
        bool nextEnded = false;
        client.FetchText(server.base() + "/b", this, [&](FetchReply r) {
            next = std::move(r);
            nextEnded = true;
        });
        if (byHandle)
            handle.cancel();
        else
            delete dialog;
        QVERIFY(!handle.pending());
        QTRY_COMPARE(server.requests().size(), 3);
        server.release();
        QTRY_VERIFY(nextEnded);
        QCOMPARE(next.text, QString("own"));
        QCOMPARE(server.requestConnections().at(2), 2);
        QTRY_VERIFY(server.log().contains("gone 1"));
        QVERIFY(!ran);
        QVERIFY(!client.busy());
        if (byHandle)
            delete dialog;
    }

    void cancelledWaitingCallIsNeverSent_data()
    {
        QTest::addColumn<bool>("byHandle");  // else the call's context goes away
        QTest::newRow("handle") << true;
        QTest::newRow("context gone") << false;
    }

    void cancelledWaitingCallIsNeverSent()
    {
        // Three calls queued; the middle one is cancelled while the first is on the wire: it
        // never goes out, and the other two get their own answers.
        QFETCH(bool, byHandle);
        ScriptedServer server;
        server.addStep({ScriptedServer::okReply("first"), ScriptedServer::After::Close, true});
        server.addReply(ScriptedServer::okReply("third"));
        HttpClient client;
        QStringList answers;
        auto *dialog = new QObject;
        client.FetchText(server.base() + "/1", this, [&](FetchReply r) { answers << r.text; });
        FetchHandle second = client.FetchText(server.base() + "/2", dialog, [&](FetchReply r) { answers << "2:" + r.text; });
        client.FetchText(server.base() + "/3", this, [&](FetchReply r) { answers << r.text; });
        QTRY_COMPARE(server.requests().size(), 1);
        if (byHandle)
            second.cancel();
        else
            delete dialog;
        QCOMPARE(client.waitingCalls(), 1);
        server.release();
        QTRY_COMPARE(answers, QStringList({"first", "third"}));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(ScriptedServer::targetOf(server.requests().at(1)), QByteArray("/3"));
        QVERIFY(!client.busy());
        if (byHandle)
            delete dialog;
    }

    void commandOutlivesItsAsker()
    {
        // A request the service acts on, its asker gone while it waits its turn: it is sent
        // all the same and read to its end; only the continuation is dropped.
        ScriptedServer server;
        server.addStep({ScriptedServer::okReply("first"), ScriptedServer::After::Close, true});
        server.addReply(ScriptedServer::okReply("done"));
        server.addReply(ScriptedServer::okReply("next"));
        HttpClient client;
        client.FetchText(server.base() + "/1", this, [](FetchReply) {});
        auto *dialog = new QObject;
        bool ran = false;
        client.FetchCommand(server.base() + "/command", dialog, [&](FetchReply) { ran = true; });
        QTRY_COMPARE(server.requests().size(), 1);
        delete dialog;
        server.release();
        QCOMPARE(fetch(client, server.base() + "/3").text, QString("next"));
        QCOMPARE(ScriptedServer::targetOf(server.requests().at(1)), QByteArray("/command"));
        QVERIFY(!ran);
    }

    void droppedCallIsStillSentAndRead_data()
    {
        QTest::addColumn<bool>("onTheWire");  // else dropped while it waits its turn
        QTest::newRow("waiting") << false;
        QTest::newRow("on the wire") << true;
    }

    void droppedCallIsStillSentAndRead()
    {
        // A superseded load: its request goes out (or stays out) and its reply is read to its
        // end on its own exchange; only its continuation is gone, and the next call gets its
        // own answer.
        QFETCH(bool, onTheWire);
        ScriptedServer server;
        server.addStep({ScriptedServer::okReply("first"), ScriptedServer::After::KeepOpen, true});
        server.addStep({ScriptedServer::okReply("dropped"), ScriptedServer::After::KeepOpen, onTheWire});
        server.addReply(ScriptedServer::okReply("next"));
        HttpClient client;
        QStringList answers;
        client.FetchText(server.base() + "/1", this, [&](FetchReply r) { answers << r.text; });
        FetchHandle dropped = client.FetchText(server.base() + "/2", this, [&](FetchReply r) { answers << "2:" + r.text; });
        QTRY_COMPARE(server.requests().size(), 1);
        if (onTheWire) {
            server.release();
            QTRY_COMPARE(server.requests().size(), 2);
        }
        dropped.drop();
        QVERIFY(!dropped.pending());
        client.FetchText(server.base() + "/3", this, [&](FetchReply r) { answers << r.text; });
        server.release();
        QTRY_COMPARE(answers, QStringList({"first", "next"}));
        QCOMPARE(server.requests().size(), 3);
        QCOMPARE(ScriptedServer::targetOf(server.requests().at(1)), QByteArray("/2"));
        QVERIFY(!client.busy());
    }

    void failedCallReleasesTheClient()
    {
        // A call queued behind one that fails still runs.
        ScriptedServer server;
        server.addStep({"HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", ScriptedServer::After::Close, true});
        server.addReply(ScriptedServer::okReply("second"));
        HttpClient client;
        Result second;
        connect(&server, &ScriptedServer::requestArrived, this, [&](int index) {
            if (index == 0) {
                QTimer::singleShot(0, this, [&] {
                    QTimer::singleShot(0, &server, &ScriptedServer::release);
                    second = fetch(client, server.base() + "/2");
                });
            }
        });
        QVERIFY(!fetch(client, server.base() + "/1").ok);
        QCOMPARE(second.text, QString("second"));
    }
};

KESTROVA_TEST_GUILESS_MAIN(TestFetchText)
#include "test_fetchtext.moc"
