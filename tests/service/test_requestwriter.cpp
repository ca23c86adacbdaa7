// Address -> request bytes: how the address is taken apart (backslashes, the "#" cut, host and
// port), how a Location is resolved, and the request text itself.

#include "TestHome.h"
#include "base/LocalText.h"
#include "service/RequestWriter.h"

#include <QtTest>

// Runs address strings through RequestWriter without opening a connection. Each test function
// takes its rows from the matching _data function, so a new case is normally one more row. The
// request rows go through parseAddress into a RequestTarget and from there through write, and the
// result is compared byte for byte. The ports rows look at the parsed target itself, and the two
// resolve groups compare address text against one http and one https base.
class TestRequestWriter : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before the other tests and their rows. The code page has to be set by
    // then, because some rows decode or expect GBK bytes.
    void initTestCase()
    {
        QVERIFY(LocalText::setCodePage("GBK"));
    }

    void request_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("cookie");
        QTest::addColumn<QByteArray>("request");  // empty: the address cannot be requested
        // Header order is part of the expectation: Content-Type, Host, Accept, User-Agent, then
        // Cookie if there is one. The closing blank line is left out here so that a row can put
        // its Cookie line before it.
        const QByteArray tail = "Accept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
        const QByteArray ct = "Content-Type: application/x-www-form-urlencoded\r\n";
        QTest::newRow("port 80 is not named") << "http://svc.example/softconn.aspx?action=checklog" << QByteArray()
                                              << "GET /softconn.aspx?action=checklog HTTP/1.1\r\n" + ct + "Host: svc.example\r\n" + tail + "\r\n";
        QTest::newRow("explicit port 80") << "http://svc.example:80/a" << QByteArray()
                                          << "GET /a HTTP/1.1\r\n" + ct + "Host: svc.example\r\n" + tail + "\r\n";
        // The host keeps its letter case, and a port other than the scheme's default is repeated
        // in Host. An empty cookie, as in the rows above, gives no Cookie line at all.
        QTest::newRow("other port, cookie") << "http://Svc.Example:8080/a?b=1" << QByteArray("s=1; t=2")
                                            << "GET /a?b=1 HTTP/1.1\r\n" + ct + "Host: Svc.Example:8080\r\n" + tail + "Cookie: s=1; t=2\r\n\r\n";
        QTest::newRow("upper-case scheme") << "HTTP://h/x" << QByteArray() << "GET /x HTTP/1.1\r\n" + ct + "Host: h\r\n" + tail + "\r\n";
        QTest::newRow("no path") << "http://h" << QByteArray() << "GET / HTTP/1.1\r\n" + ct + "Host: h\r\n" + tail + "\r\n";
        // The query ends the host even without a slash, and the missing path becomes "/", so
        // "h?x=1" is requested as "/?x=1".
        QTest::newRow("query without path") << "http://h?x=1" << QByteArray() << "GET /?x=1 HTTP/1.1\r\n" + ct + "Host: h\r\n" + tail + "\r\n";
        QTest::newRow("backslashes") << "http:\\\\h\\a\\b?p=c\\d" << QByteArray()
                                     << "GET /a/b?p=c/d HTTP/1.1\r\n" + ct + "Host: h\r\n" + tail + "\r\n";
        QTest::newRow("# cuts the query") << "http://h/a?p=x#y&code=1" << QByteArray()
                                          << "GET /a?p=x HTTP/1.1\r\n" + ct + "Host: h\r\n" + tail + "\r\n";
        // Only bytes below 0x21 and 0x7F are escaped; "%", "+", "&" and code-page bytes stay.
        QTest::newRow("only blanks and controls escaped") << QString::fromUtf8("http://h/a?p=a b%20中\t+&%") << QByteArray()
                                                          << "GET /a?p=a%20b%20\xD6\xD0%09+&% HTTP/1.1\r\n" + ct + "Host: h\r\n" + tail + "\r\n";
        // Escaping CR and LF keeps "X: y" inside the request line instead of starting a header of
        // its own. The NUL is appended as a QChar because a C string literal would end at it.
        QTest::newRow("line break, NUL and DEL") << QString::fromLatin1("http://h/a b?c=1\r\nX: y&d=\x7F") + QChar(0) << QByteArray()
                                                 << "GET /a%20b?c=1%0D%0AX:%20y&d=%7F%00 HTTP/1.1\r\n" + ct + "Host: h\r\n" + tail + "\r\n";
        // In GBK these two bytes are one character whose second byte equals a backslash. Replacing
        // backslashes after encoding would break it; only the real backslash at the end may become
        // "/".
        QTest::newRow("second byte 0x5C stays") << "http://h/a?p=" + LocalText::decode("\x95\x5C") + "\\" << QByteArray()
                                                << "GET /a?p=\x95\x5C/ HTTP/1.1\r\n" + ct + "Host: h\r\n" + tail + "\r\n";
        // The same bytes go inside TLS; 443 is the port https need not name, 80 is not.
        QTest::newRow("https, port 443 is not named") << "https://svc.example:443/a?b=1" << QByteArray("s=1")
                                                      << "GET /a?b=1 HTTP/1.1\r\n" + ct + "Host: svc.example\r\n" + tail + "Cookie: s=1\r\n\r\n";
        QTest::newRow("https, no port") << "HTTPS://h" << QByteArray() << "GET / HTTP/1.1\r\n" + ct + "Host: h\r\n" + tail + "\r\n";
        QTest::newRow("https, port 80 is named") << "https://h:80/a" << QByteArray()
                                                 << "GET /a HTTP/1.1\r\n" + ct + "Host: h:80\r\n" + tail + "\r\n";
        QTest::newRow("http, port 443 is named") << "http://h:443/a" << QByteArray()
                                                 << "GET /a HTTP/1.1\r\n" + ct + "Host: h:443\r\n" + tail + "\r\n";
        QTest::newRow("https with a user") << "https://user@h/a" << QByteArray() << QByteArray();
        QTest::newRow("other scheme") << "ftp://h/a" << QByteArray() << QByteArray();
        // A test for the prefix "https" alone would let this through; the scheme has to match as a
        // whole.
        QTest::newRow("scheme that begins with https") << "httpsx://h/a" << QByteArray() << QByteArray();
        QTest::newRow("no scheme") << "h/a" << QByteArray() << QByteArray();
        QTest::newRow("empty host") << "http:///a" << QByteArray() << QByteArray();
        QTest::newRow("port 0") << "http://h:0/a" << QByteArray() << QByteArray();
        // One above the largest 16-bit port; narrowed to quint16 before the range check it would
        // turn into 0.
        QTest::newRow("port too large") << "http://h:65536/a" << QByteArray() << QByteArray();
        QTest::newRow("port not a number") << "http://h:8x/a" << QByteArray() << QByteArray();
        // User-info is not part of the host name, nor are blanks and line breaks.
        QTest::newRow("user and password") << "http://user:pw@h/a" << QByteArray() << QByteArray();
        QTest::newRow("user and port") << "http://user@h:8080/a" << QByteArray() << QByteArray();
        QTest::newRow("blank in the host") << "http://h x/a" << QByteArray() << QByteArray();
        // Unlike in the path or query, where a line break is escaped, in the host it makes the
        // whole address fail.
        QTest::newRow("line break in the host") << "http://h\r\nX: y/a" << QByteArray() << QByteArray();
    }

    void request()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, cookie);
        QFETCH(QByteArray, request);
        RequestTarget target;
        const bool ok = RequestWriter::parseAddress(address, &target);
        // The empty expected request doubles as the flag for a refused address, so a row cannot
        // expect success with empty output.
        QCOMPARE(ok, !request.isEmpty());
        if (ok) {
            QCOMPARE(RequestWriter::write(target, cookie), request);
            QCOMPARE(target.tls, address.startsWith("https:", Qt::CaseInsensitive));
        }
    }

    // The request text leaves out a default port, so the number filled in for it is checked here
    // on the target.
    void ports_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<int>("port");
        QTest::newRow("http") << "http://h/a" << false << 80;
        QTest::newRow("https") << "https://h/a" << true << 443;
        QTest::newRow("https, own port") << "https://h:8443/a" << true << 8443;
        // The scheme alone decides about TLS; port 443 does not switch it on.
        QTest::newRow("http, port 443") << "http://h:443/a" << false << 443;
    }

    void ports()
    {
        QFETCH(QString, address);
        QFETCH(bool, tls);
        QFETCH(int, port);
        RequestTarget target;
        QVERIFY(RequestWriter::parseAddress(address, &target));
        QCOMPARE(target.tls, tls);
        QCOMPARE(int(target.port), port);
    }

    void resolve_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("address");
        const QString base = "http://h:81/dir/page.aspx?x=1";
        QTest::newRow("absolute path") << "/p?q" << "http://h:81/p?q";
        // The base path is cut after its last slash: "/dir/page.aspx" leaves "/dir/", and the old
        // query goes as well.
        QTest::newRow("relative path") << "sub/p" << "http://h:81/dir/sub/p";
        QTest::newRow("query") << "?q=2" << "http://h:81/dir/page.aspx?q=2";
        // Only the scheme is inherited here; port 81 belongs to the old host and is not carried
        // over.
        QTest::newRow("scheme-relative") << "//other/p" << "http://other/p";
        QTest::newRow("absolute") << "http://other:90/p" << "http://other:90/p";
        QTest::newRow("other scheme stays itself") << "https://other/p" << "https://other/p";
        // The fragment is dropped and the base keeps its query, so the result is the same request
        // again.
        QTest::newRow("fragment only") << "#top" << "http://h:81/dir/page.aspx?x=1";
    }

    void resolve()
    {
        QFETCH(QString, location);
        QFETCH(QString, address);
        QCOMPARE(RequestWriter::resolve("http://h:81/dir/page.aspx?x=1", location), address);
    }

    // A Location without a scheme of its own keeps the scheme of the address it answers.
    void resolveFromHttps_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("address");
        QTest::newRow("absolute path") << "/p?q" << "https://h/p?q";
        QTest::newRow("relative path") << "sub/p" << "https://h/dir/sub/p";
        QTest::newRow("query") << "?q=2" << "https://h/dir/page.aspx?q=2";
        QTest::newRow("scheme-relative") << "//other:8443/p" << "https://other:8443/p";
        // A scheme given in the Location wins, even when it leads from https to plain http.
        QTest::newRow("to http") << "http://h/p" << "http://h/p";
        QTest::newRow("fragment only") << "#top" << "https://h/dir/page.aspx?x=1";
    }

    void resolveFromHttps()
    {
        QFETCH(QString, location);
        QFETCH(QString, address);
        // The base names port 443 but the expected results do not, so even a lone fragment gives a
        // rebuilt address rather than the base text unchanged.
        QCOMPARE(RequestWriter::resolve("https://h:443/dir/page.aspx?x=1", location), address);
    }
};

KESTROVA_TEST_GUILESS_MAIN(TestRequestWriter)
#include "test_requestwriter.moc"
