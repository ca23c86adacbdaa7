// FetchText over https against loopback TLS servers whose certificates a test authority,
// made for this run, has signed: the request bytes inside TLS, certificates that must fail the
// call, redirects from http to https (and never back), Secure cookies, and which kept
// connection a request may use.

#include "TestHome.h"
#include "FetchCall.h"
#include "ScriptedServer.h"
#include "TestCertificates.h"
#include "base/LocalText.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"

#include <QtTest>

namespace {

using Result = FetchResult;

QByteArray hostOf(const ScriptedServer &server)
{
    return "127.0.0.1:" + QByteArray::number(server.port());
}

QByteArray redirectTo(const QString &location)
{
    return "HTTP/1.1 302 Found\r\nLocation: " + location.toLatin1() + "\r\nContent-Length: 0\r\n\r\n";
}

} // namespace

class TestHttps : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(LocalText::setCodePage("GBK"));
        if (!QSslSocket::supportsSsl())
            QFAIL("no TLS backend");
        QString error;
        QVERIFY2(m_certificates.make(&error), qPrintable(error));
        m_certificates.trustAuthority();
    }

    // The bytes inside TLS are the bytes an http service gets, action by action, the Cookie
    // line included.
    void requestBytesInsideTls_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("target");
        const QString code = "123456789012";
        QTest::newRow("login, code-page password") << Protocol::loginUrl("", code, QString::fromUtf8("张 三"), QString::fromUtf8("中 x"))
                                                   << QByteArray("/softconn.aspx?action=login&code=123456789012&username=%E5%BC%A0+%E4%B8%89&password=\xD6\xD0%20x");
        QTest::newRow("getlist") << Protocol::purchaseListUrl("", code, 2)
                                 << QByteArray("/softconn.aspx?action=getlist&code=123456789012&page=2");
        QTest::newRow("pptixian") << Protocol::payoutRequestUrl("", "12345@qq.com", code)
                                  << QByteArray("/softconn.aspx?action=pptixian&mail=12345@qq.com&code=123456789012");
    }

    void requestBytesInsideTls()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, target);
        ScriptedServer server;
        server.useTls(m_certificates.server());
        server.addReply(ScriptedServer::okReply("1", "Set-Cookie: sid=abc; path=/\r\n"));
        server.addReply(ScriptedServer::okReply("\xE5\xB7\xB2\xE5\x8F\x91\xE9\x80\x81"));  // "已发送"
        HttpClient client;
        QCOMPARE(fetch(client, server.base() + Protocol::noticeUrl("")).text, QString("1"));
        const Result r = fetch(client, server.base() + path);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.text, QString::fromUtf8("已发送"));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(0), clientRequest("/softconn.aspx?action=checklog", hostOf(server)));
        QCOMPARE(server.requests().at(1), clientRequest(target, hostOf(server), "sid=abc"));
        QVERIFY(server.log().contains("encrypted 1"));
        QVERIFY(server.log().contains("encrypted 2"));
    }

    void hostNameInsideTls()
    {
        // The certificate names localhost; the Host line names it as the address does.
        ScriptedServer server;
        server.useTls(m_certificates.server());
        server.addReply(ScriptedServer::okReply("by name"));
        HttpClient client;
        const Result r = fetch(client, QStringLiteral("https://localhost:%1/x").arg(server.port()));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.text, QString("by name"));
        QCOMPARE(server.requests().at(0), clientRequest("/x", "localhost:" + QByteArray::number(server.port())));
    }

    void largeReplyInsideTls()
    {
        // Many TLS records, read and decoded in slices, with the body cut into chunks.
        QByteArray body;
        for (int i = 0; body.size() < 1024 * 1024; ++i)
            body += "2024-05-01 12:00,\xE5\xA4\x8F\xE5\xAD\xA3,128.00," + QByteArray::number(i) + "|";
        QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (qsizetype pos = 0; pos < body.size(); pos += 5000) {
            const QByteArray piece = body.mid(pos, 5000);
            chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        chunked += "0\r\n\r\n";
        ScriptedServer server;
        server.useTls(m_certificates.server());
        server.addReply(chunked);
        HttpClient client;
        const Result r = fetch(client, server.base() + "/big");
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(r.text == QString::fromUtf8(body));
    }

    // A certificate the client cannot trust for the address fails the call before a byte of the
    // request is sent, with or without a redirect on the way; the client stays usable.
    void refusedCertificates_data()
    {
        QTest::addColumn<int>("identity");  // 0: self-signed, 1: another host's
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("viaRedirect");
        QTest::newRow("self-signed") << 0 << "127.0.0.1" << false;
        QTest::newRow("self-signed, by name") << 0 << "localhost" << false;
        QTest::newRow("signed for another host") << 1 << "127.0.0.1" << false;
        QTest::newRow("signed for another host, by name") << 1 << "localhost" << false;
        QTest::newRow("self-signed, redirected from http") << 0 << "127.0.0.1" << true;
    }

    void refusedCertificates()
    {
        QFETCH(int, identity);
        QFETCH(QString, host);
        QFETCH(bool, viaRedirect);
        const TestCertificates::Identity &id = identity == 0 ? m_certificates.selfSigned() : m_certificates.wrongName();
        ScriptedServer bad;
        bad.useTls(id);
        bad.addReply(ScriptedServer::okReply("never"));
        const QString badAddress = QStringLiteral("https://%1:%2/softconn.aspx?action=checklog").arg(host).arg(bad.port());
        ScriptedServer plain;
        plain.addReply(redirectTo(badAddress));
        ScriptedServer good;
        good.useTls(m_certificates.server());
        good.addReply(ScriptedServer::okReply("fine"));
        HttpClient client;
        const Result r = fetch(client, viaRedirect ? plain.base() + "/start" : badAddress);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains("certificate"), qPrintable(r.error));
        QVERIFY(bad.requests().isEmpty());
        QVERIFY(!bad.log().contains("encrypted 1"));
        QCOMPARE(plain.requests().size(), viaRedirect ? 1 : 0);
        QCOMPARE(fetch(client, good.base() + "/next").text, QString("fine"));
    }

    void httpsAddressOfAPlainServer()
    {
        // A service that does not speak TLS on an https address is a failed call, never an
        // exchange in the clear.
        ScriptedServer plain;
        plain.addReply(ScriptedServer::okReply("in the clear"));
        HttpClient client;
        const Result r = fetch(client, QStringLiteral("https://127.0.0.1:%1/x").arg(plain.port()));
        QVERIFY(!r.ok);
        QVERIFY(plain.requests().isEmpty());
        QVERIFY(plain.log().contains("not http 1"));
    }

    // A redirect may lead from http to https and within https; each request goes out in the
    // scheme of its address.
    void redirectsBetweenSchemes_data()
    {
        QTest::addColumn<bool>("fromTls");
        QTest::addColumn<bool>("toTls");
        QTest::addColumn<bool>("byName");  // the target names localhost
        QTest::newRow("http to https") << false << true << false;
        QTest::newRow("http to https, by name") << false << true << true;
        QTest::newRow("https to https") << true << true << false;
    }

    void redirectsBetweenSchemes()
    {
        QFETCH(bool, fromTls);
        QFETCH(bool, toTls);
        QFETCH(bool, byName);
        ScriptedServer from;
        ScriptedServer to;
        if (fromTls)
            from.useTls(m_certificates.server());
        if (toTls)
            to.useTls(m_certificates.server());
        const QByteArray toHost = (byName ? "localhost:" : "127.0.0.1:") + QByteArray::number(to.port());
        const QString target = QStringLiteral("%1://%2/end?x=1").arg(toTls ? "https" : "http", QString::fromLatin1(toHost));
        from.addReply(redirectTo(target), ScriptedServer::After::KeepOpen);
        to.addReply(ScriptedServer::okReply("arrived"));
        HttpClient client;
        const Result r = fetch(client, from.base() + "/softconn.aspx?action=checklog");
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.text, QString("arrived"));
        QCOMPARE(from.requests(), QList<QByteArray>{clientRequest("/softconn.aspx?action=checklog", hostOf(from))});
        QCOMPARE(to.requests(), QList<QByteArray>{clientRequest("/end?x=1", toHost)});
        QCOMPARE(to.log().contains("encrypted 1"), toTls);
    }

    // What went over TLS is never repeated in the clear: a redirect from an https address to
    // an http one fails the call before anything is sent to it, however the address is
    // spelt and wherever the call began. The client stays usable.
    void noRedirectFromHttpsToHttp_data()
    {
        QTest::addColumn<QString>("location");  // with the ports of the plain and the TLS server
        QTest::addColumn<bool>("startPlain");   // the call begins at the plain server, which sends it on to https
        QTest::newRow("absolute http") << "http://127.0.0.1:%PLAIN%/softconn.aspx?action=login&password=pw" << false;
        QTest::newRow("upper-case scheme") << "HTTP://127.0.0.1:%PLAIN%/x" << false;
        QTest::newRow("by name") << "http://localhost:%PLAIN%/x" << false;
        QTest::newRow("same host and port, plain") << "http://127.0.0.1:%TLS%/x" << false;
        QTest::newRow("back to http after http to https") << "http://127.0.0.1:%PLAIN%/back" << true;
    }

    void noRedirectFromHttpsToHttp()
    {
        QFETCH(QString, location);
        QFETCH(bool, startPlain);
        ScriptedServer plain;
        ScriptedServer tls;
        tls.useTls(m_certificates.server());
        if (startPlain)
            plain.addReply(redirectTo(tls.base() + "/secure"));
        location.replace("%PLAIN%", QString::number(plain.port())).replace("%TLS%", QString::number(tls.port()));
        tls.addReply(redirectTo(location), ScriptedServer::After::KeepOpen);
        // What the redirect would find, were it followed.
        plain.addReply(ScriptedServer::okReply("in the clear"));
        tls.addReply(ScriptedServer::okReply("in the clear"));
        HttpClient client;
        const Result r = fetch(client, (startPlain ? plain.base() : tls.base()) + "/softconn.aspx?action=login&password=pw");
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("redirect from https to http refused"));
        QCOMPARE(plain.requests().size(), startPlain ? 1 : 0);
        QCOMPARE(tls.requests().size(), 1);
        QCOMPARE(tls.connectionCount(), 1);
        ScriptedServer next;
        next.addReply(ScriptedServer::okReply("next"));
        QCOMPARE(fetch(client, next.base() + "/next").text, QString("next"));
    }

    void redirectsWithinHttps_data()
    {
        QTest::addColumn<QByteArray>("location");  // "%PORT%" stands for the server's port
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("absolute path") << QByteArray("/p?q=1") << QByteArray("/p?q=1");
        QTest::newRow("relative path") << QByteArray("p") << QByteArray("/dir/p");
        QTest::newRow("scheme-relative keeps https") << QByteArray("//127.0.0.1:%PORT%/s") << QByteArray("/s");
    }

    void redirectsWithinHttps()
    {
        // Over the TLS connection the server keeps open.
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, target);
        ScriptedServer server;
        server.useTls(m_certificates.server());
        server.addReply(redirectTo(QString::fromLatin1(location.replace("%PORT%", QByteArray::number(server.port())))),
                        ScriptedServer::After::KeepOpen);
        server.addReply(ScriptedServer::okReply("done"));
        HttpClient client;
        const Result r = fetch(client, server.base() + "/dir/page.aspx");
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.text, QString("done"));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(1), clientRequest(target, hostOf(server)));
        QCOMPARE(server.requestConnections(), (QList<int>{1, 1}));
    }

    // A kept connection carries only requests of its own scheme, host and port: a TLS one is
    // not used for http, and (worse) a plain one never for https. The other scheme's request
    // comes from a redirect, or (https to http being no redirect to follow) from the next call
    // after an error reply left the connection open.
    void keptConnectionIsPerScheme_data()
    {
        QTest::addColumn<bool>("serverTls");
        QTest::addColumn<bool>("viaRedirect");
        QTest::newRow("kept TLS connection, http address of the next call") << true << false;
        QTest::newRow("kept plain connection, https redirect") << false << true;
        QTest::newRow("kept plain connection, https address of the next call") << false << false;
    }

    void keptConnectionIsPerScheme()
    {
        QFETCH(bool, serverTls);
        QFETCH(bool, viaRedirect);
        ScriptedServer server;
        if (serverTls)
            server.useTls(m_certificates.server());
        const QString other = QStringLiteral("%1://127.0.0.1:%2/other").arg(serverTls ? "http" : "https").arg(server.port());
        if (viaRedirect)
            server.addReply(redirectTo(other), ScriptedServer::After::KeepOpen);
        else
            server.addReply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", ScriptedServer::After::KeepOpen);
        server.addReply(ScriptedServer::okReply("wrong scheme"));
        HttpClient client;
        QVERIFY(!fetch(client, server.base() + "/first").ok);
        if (!viaRedirect)
            QVERIFY(!fetch(client, other).ok);
        // The other scheme's request went to a connection of its own, in a scheme this server
        // does not speak.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.connectionCount(), 2);
        if (!serverTls)
            QVERIFY(server.log().contains("not http 2"));
    }

    // Bytes after a complete reply retire a kept TLS connection as they do a plain one, also
    // when they arrive in a TLS record of their own while the connection waits between calls.
    void leftoverBytesRetireTheConnection_data()
    {
        QTest::addColumn<bool>("whileIdle");
        QTest::newRow("behind the reply") << false;
        QTest::newRow("while idle") << true;
    }

    void leftoverBytesRetireTheConnection()
    {
        QFETCH(bool, whileIdle);
        const QByteArray notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!";
        const QByteArray stray = ScriptedServer::okReply("stale");
        ScriptedServer server;
        server.useTls(m_certificates.server());
        server.addReply(whileIdle ? notFound : notFound + stray, ScriptedServer::After::KeepOpen);
        server.addReply(ScriptedServer::okReply("next"));
        HttpClient client;
        QVERIFY(!fetch(client, server.base() + "/a").ok);
        if (whileIdle)
            QVERIFY(server.writeToOpenConnections(stray));
        const Result r = fetch(client, server.base() + "/b");
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.text, QString("next"));
        QCOMPARE(server.requestConnections(), (QList<int>{1, 2}));
    }

    void secureCookiesOnlyOverTls()
    {
        // Cookies are kept per host, whichever scheme set them; Secure ones go back over TLS
        // only, and only a TLS reply may set one: x, marked Secure by a reply in the clear, is
        // never kept.
        ScriptedServer tls;
        tls.useTls(m_certificates.server());
        ScriptedServer plain;
        plain.addReply("HTTP/1.1 302 Found\r\nSet-Cookie: h=3; path=/\r\nSet-Cookie: x=4; path=/; Secure\r\n"
                       "Location: " + tls.base().toLatin1() + "/start\r\nContent-Length: 0\r\n\r\n");
        tls.addReply("HTTP/1.1 200 OK\r\nSet-Cookie: s=1; path=/; Secure\r\nSet-Cookie: p=2; path=/\r\n"
                     "Content-Length: 2\r\n\r\nok");
        plain.addReply(redirectTo(tls.base() + "/back"));
        tls.addReply(ScriptedServer::okReply("back"));
        HttpClient client;
        Result r = fetch(client, plain.base() + "/first");
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.text, QString("ok"));
        QCOMPARE(tls.requests().at(0), clientRequest("/start", hostOf(tls), "h=3"));
        r = fetch(client, plain.base() + "/plain");
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.text, QString("back"));
        QCOMPARE(plain.requests().at(1), clientRequest("/plain", hostOf(plain), "h=3; p=2"));
        QCOMPARE(tls.requests().at(1), clientRequest("/back", hostOf(tls), "h=3; s=1; p=2"));
    }

private:
    TestCertificates m_certificates;
};

KESTROVA_TEST_GUILESS_MAIN(TestHttps)
#include "test_https.moc"
