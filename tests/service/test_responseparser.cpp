// The response parser on its own: every reply case fed whole, one byte at a time and split at
// every offset must give the same outcome; then replies that end without the end of the
// stream, the limits and the connection-reuse verdict.

#include "TestHome.h"
#include "ResponseCases.h"
#include "service/ResponseParser.h"

#include <QtTest>

namespace {

struct Outcome
{
    int status = 0;  // 0 when the parser rejected the reply
    QByteArray body;
};

// Feeds the pieces, then the end of the stream, and returns what the parser made of them.
Outcome parse(const QList<QByteArrayView> &pieces)
{
    ResponseParser parser;
    for (QByteArrayView piece : pieces) {
        if (parser.state() != ResponseParser::State::Incomplete)
            break;
        parser.feed(piece);
    }
    if (parser.feedEof() != ResponseParser::State::Done)
        return {};
    return {parser.status(), parser.body()};
}

} // namespace

class TestResponseParser : public QObject
{
    Q_OBJECT
private slots:
    void replies_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        for (const ResponseCase &c : responseCases())
            QTest::newRow(c.name) << c.raw << c.status << c.body;
    }

    void replies()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, status);
        QFETCH(QByteArray, body);

        const Outcome whole = parse({raw});
        QCOMPARE(whole.status, status);
        QCOMPARE(whole.body, body);

        QList<QByteArrayView> bytes;
        for (qsizetype i = 0; i < raw.size(); ++i)
            bytes.append(QByteArrayView(raw).sliced(i, 1));
        const Outcome single = parse(bytes);
        QCOMPARE(single.status, status);
        QCOMPARE(single.body, body);

        for (qsizetype cut = 0; cut <= raw.size(); ++cut) {
            const Outcome split = parse({QByteArrayView(raw).first(cut), QByteArrayView(raw).sliced(cut)});
            if (split.status != status || split.body != body)
                QFAIL(qPrintable(QStringLiteral("differs when split at %1").arg(cut)));
        }
    }

    void bodyThroughSink()
    {
        // Handed to a sink piece by piece, every reply gives the body it gives when kept, and
        // a reset (the next reply on the connection) keeps the sink.
        ResponseParser parser;
        QByteArray received;
        int statusSeen = 0;
        parser.setBodySink([&](QByteArrayView piece) {
            statusSeen = parser.status();
            received.append(piece);
        });
        for (const ResponseCase &c : responseCases()) {
            for (const qsizetype step : {qsizetype(1), qsizetype(7), c.raw.size()}) {
                parser.reset();
                received.clear();
                statusSeen = 0;
                for (qsizetype pos = 0; pos < c.raw.size() && parser.state() == ResponseParser::State::Incomplete; pos += step)
                    parser.feed(QByteArrayView(c.raw).sliced(pos, std::min(step, c.raw.size() - pos)));
                const bool done = parser.feedEof() == ResponseParser::State::Done;
                QVERIFY2(done == (c.status != 0), c.name);
                if (done) {
                    QVERIFY2(received == c.body, c.name);
                    QVERIFY2(parser.body().isEmpty(), c.name);
                    QVERIFY2(received.isEmpty() || statusSeen == c.status, c.name);
                }
            }
        }
    }

    void bodyLimit_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<qint64>("limit");  // 0: the default of 64 MiB
        QTest::addColumn<bool>("ok");
        const QByteArray te = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        QTest::newRow("length at the limit") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789")
                                             << qint64(10) << true;
        // Refused on the length alone, before any of the body arrives.
        QTest::newRow("length over the limit") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n")
                                               << qint64(10) << false;
        QTest::newRow("length over the default") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\n")
                                                 << qint64(0) << false;
        QTest::newRow("chunks at the limit") << te + "6\r\n012345\r\n4\r\n6789\r\n0\r\n\r\n" << qint64(10) << true;
        // Refused at the size line of the chunk that would pass the limit.
        QTest::newRow("chunks over the limit") << te + "6\r\n012345\r\n5\r\n" << qint64(10) << false;
        QTest::newRow("until close at the limit") << QByteArray("HTTP/1.1 200 OK\r\n\r\n0123456789") << qint64(10) << true;
        QTest::newRow("until close over the limit") << QByteArray("HTTP/1.1 200 OK\r\n\r\n0123456789A") << qint64(10) << false;
        QTest::newRow("error reply over the limit") << QByteArray("HTTP/1.1 404 No\r\n\r\n0123456789A") << qint64(10) << false;
    }

    void bodyLimit()
    {
        QFETCH(QByteArray, raw);
        QFETCH(qint64, limit);
        QFETCH(bool, ok);
        ResponseParser parser;
        if (limit > 0)
            parser.setMaxBodyBytes(limit);
        parser.reset();  // the limit stays for the next reply
        parser.feed(raw);
        if (!ok) {
            // Refused at once, not merely cut short by the end of the stream.
            QCOMPARE(parser.state(), ResponseParser::State::Error);
            return;
        }
        QCOMPARE(parser.feedEof(), ResponseParser::State::Done);
        QCOMPARE(parser.body().size(), 10);
    }

    void consumesOnlyItsReply()
    {
        // Bytes after a complete reply belong to no reply of ours; they are left unconsumed.
        ResponseParser parser;
        const QByteArray raw = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA";
        QCOMPARE(parser.feed(raw), raw.size() - 5);
        QCOMPARE(parser.state(), ResponseParser::State::Done);
        QCOMPARE(parser.feed("more"), 0);
    }

    // A reply that has no body by its status is complete at the end of its head, without the
    // end of the stream, whatever length or coding it announces; bytes after it are left for
    // the next reply on the connection, which may carry one.
    void bodilessReplyEndsWithItsHead_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("keep");
        QTest::newRow("304") << QByteArray("HTTP/1.1 304 Not Modified\r\nETag: \"a\"\r\n\r\n") << 304 << true;
        QTest::newRow("304 with a length") << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n") << 304 << true;
        QTest::newRow("304 chunked") << QByteArray("HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n") << 304
                                     << true;
        QTest::newRow("HTTP/1.0 304") << QByteArray("HTTP/1.0 304 Not Modified\r\n\r\n") << 304 << false;
        QTest::newRow("204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << 204 << true;
        QTest::newRow("204 with a length") << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n") << 204 << true;
        QTest::newRow("100, then 204") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n") << 204
                                       << true;
    }

    void bodilessReplyEndsWithItsHead()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, status);
        QFETCH(bool, keep);
        const QByteArray next = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        // Whole, then one byte at a time; never the end of the stream.
        ResponseParser whole;
        QCOMPARE(whole.feed(raw + next), raw.size());
        QCOMPARE(whole.state(), ResponseParser::State::Done);
        QCOMPARE(whole.status(), status);
        QVERIFY(whole.body().isEmpty());
        QCOMPARE(whole.keepAlive(), keep);
        ResponseParser single;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            QCOMPARE(single.state(), ResponseParser::State::Incomplete);
            QCOMPARE(single.feed(QByteArrayView(raw).sliced(i, 1)), qsizetype(1));
        }
        QCOMPARE(single.state(), ResponseParser::State::Done);
        QCOMPARE(single.status(), status);
        // The reply after it on the connection reads as its own, body and all.
        single.reset();
        QCOMPARE(single.feed(next), next.size());
        QCOMPARE(single.state(), ResponseParser::State::Done);
        QCOMPARE(single.body(), QByteArray("ok"));
    }

    void headerBlockLimit_data()
    {
        QTest::addColumn<int>("padding");
        QTest::addColumn<bool>("accepted");
        const int fixed = int(QByteArray("HTTP/1.1 200 OK\r\nX: \r\nContent-Length: 0\r\n\r\n").size());
        QTest::newRow("exactly 256 KiB") << int(ResponseParser::MaxHeaderBytes) - fixed << true;
        QTest::newRow("one byte over") << int(ResponseParser::MaxHeaderBytes) - fixed + 1 << false;
    }

    void headerBlockLimit()
    {
        QFETCH(int, padding);
        QFETCH(bool, accepted);
        const QByteArray raw = "HTTP/1.1 200 OK\r\nX: " + QByteArray(padding, 'a') + "\r\nContent-Length: 0\r\n\r\n";
        QCOMPARE(parse({raw}).status, accepted ? 200 : 0);
        // The same in pieces of 1000 bytes: the limit holds across partial lines.
        QList<QByteArrayView> pieces;
        for (qsizetype i = 0; i < raw.size(); i += 1000)
            pieces.append(QByteArrayView(raw).sliced(i, std::min<qsizetype>(1000, raw.size() - i)));
        QCOMPARE(parse(pieces).status, accepted ? 200 : 0);
    }

    void unendingHeaderLineFails()
    {
        // A line that never ends is rejected once it passes the limit, not buffered forever.
        ResponseParser parser;
        parser.feed("HTTP/1.1 200 OK\r\nX: ");
        const QByteArray block(64 * 1024, 'a');
        for (int i = 0; i < 5 && parser.state() == ResponseParser::State::Incomplete; ++i)
            parser.feed(block);
        QCOMPARE(parser.state(), ResponseParser::State::Error);
    }

    void headers()
    {
        ResponseParser parser;
        parser.feed("HTTP/1.1 302 Moved\r\nSet-Cookie: a=1\r\nlocation:  /next \r\nSet-Cookie: b=2\r\n"
                    "junk line\r\nX-Folded: a\r\n\tb c \r\nContent-Length: 0\r\n\r\n");
        QCOMPARE(parser.state(), ResponseParser::State::Done);
        QCOMPARE(parser.header("Location"), QByteArray("/next"));
        QCOMPARE(parser.headerValues("set-cookie"), QList<QByteArray>({"a=1", "b=2"}));
        QCOMPARE(parser.header("X-Folded"), QByteArray("a b c"));  // a folded line joined with a blank
        QVERIFY(parser.header("X-Missing").isNull());
    }

    void keepAlive_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("keep");
        QTest::newRow("1.1 with a length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << true;
        QTest::newRow("1.1 chunked") << QByteArray("HTTP/1.1 404 No\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n") << true;
        QTest::newRow("1.1 close") << QByteArray("HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 0\r\n\r\n") << false;
        QTest::newRow("1.0") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n") << false;
        QTest::newRow("1.0 keep-alive") << QByteArray("HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n") << true;
        QTest::newRow("until close") << QByteArray("HTTP/1.1 200 OK\r\n\r\nabc") << false;
    }

    void keepAlive()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, keep);
        ResponseParser parser;
        parser.feed(raw);
        parser.feedEof();
        QCOMPARE(parser.state(), ResponseParser::State::Done);
        QCOMPARE(parser.keepAlive(), keep);
    }
};

KESTROVA_TEST_GUILESS_MAIN(TestResponseParser)
#include "test_responseparser.moc"
