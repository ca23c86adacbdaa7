// The demo rebate service as a real process on loopback: every action's reply shape and
// refusals, accounts, purchases confirmed on the pages of the rebate and mall links (opening a
// link records nothing), confirmation, paging, payouts, junk queries, the web pages, and a
// restart on the same database file.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSslSocket>
#include <QStringEncoder>
#include <QTcpSocket>
#include <QUrl>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include "TestHome.h"
#include "DemoProcess.h"
#include "TestCertificates.h"
#include "service/HttpClient.h"
#include "FetchCall.h"

#include <algorithm>
#include <memory>
#include <vector>

#ifndef KESTROVA_DEMO_SERVICE
#error "KESTROVA_DEMO_SERVICE must name the built kestrova-demo-service"
#endif

namespace {

// An upper limit, not a delay: the loops and waits that use it stop as soon as their condition
// holds, so a large value costs nothing when the service answers. The exception is an exchange
// that waits for the service to close, which runs the full 20 s when it doesn't.
const int kWaitMs = 20000;

// A default-constructed value stands for a failed exchange. Status 0 means no connection, no
// complete header or no readable status, so comparing status with the expected code also catches
// transport failures. The head has the status line and header lines without the blank line that
// ends them; the body stays as raw bytes.
struct HttpReply
{
    int status = 0;
    QByteArray head;
    QByteArray body;

    // Invalid UTF-8 turns into replacement characters here, so a check on exact bytes has to use
    // body instead.
    QString text() const { return QString::fromUtf8(body); }
    // Finds the first header of that name, ignoring case. Splitting at "\n" leaves a "\r" at the
    // end of a line, which trimmed() removes, and cutting at the first colon keeps later colons in
    // the value, as in an address with a port. A missing header and an empty one both give an
    // empty array.
    QByteArray header(const QByteArray &name) const
    {
        const QList<QByteArray> lines = head.split('\n');
        for (const QByteArray &line : lines) {
            const int colon = line.indexOf(':');
            // With colon > 0, lines without a colon, such as the status line, are passed over, and
            // so is a line that starts with one.
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return QByteArray();
    }
};

const QByteArray kFormType = "application/x-www-form-urlencoded";

// One exchange over a fresh connection (TLS with tls). The target goes out byte for byte, as
// the client sends unencoded values in its own code page.
HttpReply httpRequest(quint16 port, const QByteArray &target, const QByteArray &method = "GET",
                      const QByteArray &body = QByteArray(), const QByteArray &contentType = QByteArray(),
                      bool tls = false)
{
    // Returned as it stands, with status 0, when connecting fails, so the caller's status check
    // reports the failure instead of this helper.
    HttpReply reply;
    // A QSslSocket opened with connectToHost() behaves as a plain TCP socket, so one object serves
    // both cases and the code after the connection is the same for both.
    QSslSocket socket;
    if (tls) {
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        // Waits for the whole handshake, not just the TCP connection. The client side checks the
        // server's certificate in it, which is why initTestCase() calls trustAuthority() before
        // any request over TLS.
        if (!socket.waitForEncrypted(kWaitMs))
            return reply;
    } else {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(kWaitMs))
            return reply;
    }
    // The request is put together as bytes because QUrl would normalise or percent-encode the
    // target, and several tests depend on raw GBK bytes, blanks or a second "?" arriving
    // unchanged. "Connection: close" asks the service to end the connection, which also ends the
    // read loop for a reply without a length.
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nConnection: close\r\n";
    if (!contentType.isEmpty())
        request += "Content-Type: " + contentType + "\r\n";
    // A POST with an empty body still states its length, as "Content-Length: 0"; the row with its
    // fields in the query sends such a request.
    if (!body.isEmpty() || method == "POST")
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    socket.write(request);
    // Read until the whole body by Content-Length has arrived, or the server closes.
    QByteArray data;
    QElapsedTimer timer;
    timer.start();
    // The order in a round matters: take what has arrived, test whether the reply is whole, then
    // look at the connection, and wait last. Bytes already buffered are thus examined before a
    // closed connection ends the loop.
    while (timer.elapsed() < kWaitMs) {
        data += socket.readAll();
        const int split = data.indexOf("\r\n\r\n");
        if (split >= 0) {
            reply.head = data.left(split);
            const QByteArray length = reply.header("Content-Length");
            // The 4 is the blank line's "\r\n\r\n". With the header ending at offset 150 and a
            // Content-Length of 1, the body starts at 154 and the loop ends once 155 bytes are
            // there. Without a length, reading goes on until the service closes or time runs out.
            if (!length.isEmpty() && data.size() - split - 4 >= length.toLongLong())
                break;
        }
        if (socket.state() != QAbstractSocket::ConnectedState)
            break;
        // Waits in slices of at most a second so that the overall limit in the loop condition is
        // looked at again even when nothing arrives.
        socket.waitForReadyRead(1000);
    }
    // Data that came in together with the close is still buffered after the loop and would be lost
    // without this last read; the header is therefore searched for again.
    data += socket.readAll();
    const int split = data.indexOf("\r\n\r\n");
    if (split < 0)
        return reply;
    reply.head = data.left(split);
    reply.body = data.mid(split + 4);
    // "HTTP/1.1 200 OK" is split at blanks and its second piece gives 200. A piece that is not a
    // number gives 0, the same value as a failed exchange.
    const QList<QByteArray> statusLine = reply.head.left(reply.head.indexOf('\r')).split(' ');
    if (statusLine.size() >= 2)
        reply.status = statusLine.at(1).toInt();
    return reply;
}

// What came back for raw bytes sent over a fresh connection that we never close ourselves.
struct RawExchange
{
    QByteArray received;
    qint64 firstReplyMs = -1; // since the bytes were written; -1: nothing came
    // Stays false when the connection could not be made or was still open at the time limit, so a
    // true value means the service ended an established connection.
    bool closedByService = false;

    // Counts the text in everything received, bodies included, so it suits replies whose bodies
    // don't quote a status line. Two answers on one connection give 2.
    int replies() const { return int(received.count("HTTP/1.1 ")); }
    // "HTTP/1.1 " is 9 characters long, so the three digits of the status start at offset 9:
    // "HTTP/1.1 414 ..." gives 414. Anything that doesn't start like a reply gives 0.
    int status() const { return received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : 0; }
};

// Sends the bytes exactly as given and collects what comes back until the service closes or
// kWaitMs is over. Use it for requests after which the service should hang up: one that leaves the
// connection open makes the caller wait the whole limit, with closedByService false.
RawExchange rawExchange(quint16 port, const QByteArray &bytes)
{
    RawExchange out;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(kWaitMs))
        return out;
    // Started after connecting, so that firstReplyMs measures the service's answer and not the
    // time to connect.
    QElapsedTimer timer;
    timer.start();
    socket.write(bytes);
    while (timer.elapsed() < kWaitMs && socket.state() == QAbstractSocket::ConnectedState) {
        // write() has only queued the bytes; with no event loop running here, it is this wait that
        // sends them as well as receives. It returns early when data arrives, so the 100 ms don't
        // blur firstReplyMs.
        socket.waitForReadyRead(100);
        out.received += socket.readAll();
        if (out.firstReplyMs < 0 && !out.received.isEmpty())
            out.firstReplyMs = timer.elapsed();
    }
    // Picks up bytes that arrived with the close. If they are the first ones, the time of the
    // first reply is set here instead of in the loop.
    out.received += socket.readAll();
    if (out.firstReplyMs < 0 && !out.received.isEmpty())
        out.firstReplyMs = timer.elapsed();
    out.closedByService = socket.state() != QAbstractSocket::ConnectedState;
    return out;
}

// Every file of a folder, one after the other: what the service keeps on disk.
QByteArray filesIn(const QString &path)
{
    QByteArray all;
    // Takes in whatever SQLite keeps beside the database, such as a journal or write-ahead log,
    // where a fresh change may stand before it reaches the main file. Subfolders are left out, and
    // a file that can't be opened adds nothing.
    const QStringList files = QDir(path).entryList(QDir::Files);
    for (const QString &name : files) {
        QFile f(QDir(path).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

// The service process: started on a free port, stopped with SIGTERM, asked over plain HTTP.
class DemoService : public DemoProcess
{
public:
    bool start(const QStringList &args)
    {
        // Both parts are needed: the inherited start() must return something non-empty, and the
        // port must be known, since get() and post() build their connections from it. Ask the
        // service nothing before this has returned true.
        return !DemoProcess::start(QStringLiteral(KESTROVA_DEMO_SERVICE), args).isEmpty() && port() != 0;
    }

    // Chooses TLS from the service's own base address, so tests call get() and post() the same way
    // on plain and TLS services.
    HttpReply get(const QByteArray &target) const { return httpRequest(port(), target, "GET", {}, {}, tls()); }
    HttpReply post(const QByteArray &path, const QByteArray &body, const QByteArray &contentType = kFormType) const
    {
        // An empty contentType leaves the header out altogether, which the "no content type" row
        // relies on; leaving the argument off sends the form type.
        return httpRequest(port(), path, "POST", body, contentType, tls());
    }
    // A purchase confirmed as the form of a buy page sends it; answered 303 once recorded.
    HttpReply buy(const QByteArray &itemId, const QByteArray &code) const
    {
        // Posts straight to the form's target without loading the page first. The values go in
        // unencoded, so they must not contain "&", "=", "%" or "+"; item ids in hex and codes in
        // digits meet that.
        return post("/buy.aspx", "item=" + itemId + "&code=" + code);
    }
    HttpReply mallBuy(int offer, const QByteArray &code) const
    {
        return post("/mallbuy.aspx", "offer=" + QByteArray::number(offer) + "&code=" + code);
    }
    // The body of a successful /softconn.aspx action; a failed exchange fails the test there.
    QString action(const QByteArray &query) const
    {
        // The query starts with the bare action name: "getlist&code=1&page=1" becomes
        // "/softconn.aspx?action=getlist&code=1&page=1".
        const HttpReply r = get("/softconn.aspx?action=" + query);
        if (r.status != 200)
            qWarning("action %s answered %d: %s", query.constData(), r.status, r.body.constData());
        // A reply other than 200 becomes text such as "<status 404>", which matches no expected
        // reply, so the comparison in the calling test fails and shows the status. A test that
        // merely checks for a difference has to rule this text out itself.
        return r.status == 200 ? r.text() : QStringLiteral("<status %1>").arg(r.status);
    }

private:
    bool tls() const { return base().startsWith(QStringLiteral("https:")); }
};

// "&amp;" must be replaced last. "&amp;lt;" stands for the text "&lt;"; with "&amp;" replaced
// first, the next step would turn it into "<". The parameter is a copy, so the caller's text stays
// as it was.
QString htmlUnescape(QString text)
{
    return text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

// What a browser does with a rebate link: shows its page, then submits the page's form as it
// stands (its action, method POST, its hidden fields form-encoded). The reply to the POST;
// the page's own reply when it was no 200; status 0 when the page has no such form.
HttpReply confirmOnPage(const DemoService &service, const QByteArray &linkTarget)
{
    // The same service is asked twice, first for the page and then with its form, so a failure to
    // show the page is told apart from a refused purchase by the status that comes back.
    const HttpReply page = service.get(linkTarget);
    if (page.status != 200)
        return page;
    // The pattern expects method before action in the form tag. The dot also matches line breaks,
    // so the fields may stand on several lines, and the lazy ".*?" ends at the first "</form>".
    const auto form = QRegularExpression(QStringLiteral("<form [^>]*method=\"post\" action=\"([^\"]+)\"[^>]*>(.*?)</form>"),
                                         QRegularExpression::DotMatchesEverythingOption)
                          .match(page.text());
    if (!form.hasMatch())
        return HttpReply();
    QByteArray body;
    // Matches hidden inputs with their attributes in just this order; another order would drop the
    // field from the body and the service would refuse the form. Captures are copied out of the
    // markup still escaped.
    auto fields = QRegularExpression(QStringLiteral("<input type=\"hidden\" name=\"([^\"]+)\" value=\"([^\"]*)\">"))
                      .globalMatch(form.captured(2));
    while (fields.hasNext()) {
        const auto f = fields.next();
        // Two encodings are exchanged here: the HTML escapes come off first, then the value is
        // percent-encoded for the form. "A&amp;B" becomes "A&B" and then "A%26B". The "&" goes
        // before each field but the first.
        body += (body.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(htmlUnescape(f.captured(1))) + '='
            + QUrl::toPercentEncoding(htmlUnescape(f.captured(2)));
    }
    return service.post(htmlUnescape(form.captured(1)).toUtf8(), body);
}

// "http://127.0.0.1:PORT/path?query" -> "/path?query" when it points at port.
QByteArray targetOf(const QString &url, quint16 port)
{
    // The slash after the port is part of the prefix, so port 8080 does not match an address on
    // port 80801. An https address or another host doesn't match either and gives an empty target.
    const QString prefix = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    if (!url.startsWith(prefix))
        return QByteArray();
    // Starts one character before the prefix ends, to keep its slash: for port 8080 the prefix has
    // 22 characters and the copy begins at offset 21.
    return url.mid(prefix.size() - 1).toUtf8();
}

const QByteArray kThermosId = "802f52d613781b04583dc34a3b95e9f1";
// Built from kThermosId when the program starts. Globals of one source file are initialised in the
// order they are written, so the id has to stay above this line, as kUmbrellaId has to above its
// address.
const QByteArray kItemThermos = "http://auction1.paipai.com/" + kThermosId;
const QByteArray kUserZhang = "%E5%BC%A0+%E4%B8%89"; // "张 三", encoded as the client does
// Long and distinctive on purpose of the search in restartKeepsAccountsAndPurchases(): a short or
// common word could occur in the database files by chance and make the absence check fail.
const QByteArray kPersistPassword = "Kestrova-Secret-Pass-77";
// Price 59.99 at 7 %: a saving of 4.1993, quoted rounded as 4.20 (truncated it would be 4.19).
const QByteArray kUmbrellaId = "9d766aed6aab73ec7a0438612e5827a4";
const QByteArray kItemUmbrella = "http://auction1.paipai.com/" + kUmbrellaId;
// Purchases on this service confirm a few seconds after they are made (a purchase time is a
// whole second: at least one second after it).
const char kConfirmSeconds[] = "2";
// The time a request may take and a kept connection may stay idle on the services that test
// these limits (5 s by default; shorter so that those tests wait less).
const int kBriskMs = 2000;

} // namespace

// Qt Test calls the private slots in the order they are declared, with initTestCase() first and
// cleanupTestCase() last; a slot ending in _data supplies the rows of its namesake. The services
// are shared and keep what earlier tests did, so tests that record purchases use client codes of
// their own. A new test should pick an unused code, or its lists will contain another test's
// records.
class TestDemoService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void commandLine();
    void accountRegistrationAndLogin();
    void actionReplyShapes_data();
    void actionReplyShapes();
    void pendingPurchasesThroughRebateAndMallLinks();
    void buyLinksRecordOnlyConfirmedPurchases_data();
    void buyLinksRecordOnlyConfirmedPurchases();
    void refusedConfirmationsRecordNothing_data();
    void refusedConfirmationsRecordNothing();
    void mallListingLinksCarryWhatTheBuyerSees();
    void mallPurchaseTimesInTheServiceZone_data();
    void mallPurchaseTimesInTheServiceZone();
    void buyPagesEscapeTheOffer();
    void confirmedRebatesAndPayout();
    void pagingOfPurchases();
    void junkQueriesAnswer400_data();
    void junkQueriesAnswer400();
    void webPages_data();
    void webPages();
    void feedbackIsStoredAndEscaped();
    // Stops m_slow and does not start it again, so slots that use m_slow have to be declared above
    // this one. Its data lives on in m_restarted.
    void restartKeepsAccountsAndPurchases();
    void registrationNeverSharesAClientCode();
    void refusedRequestsGetOneReplyAtOnce_data();
    void refusedRequestsGetOneReplyAtOnce();
    void slowClientsDoNotHoldUpOthers();
    void keptConnectionGivesEachRequestItsOwnTime_data();
    void keptConnectionGivesEachRequestItsOwnTime();
    void listsAnsweredWhileRegistrationsHash();
    void earlierPasswordHashUpgradedOnLogin();
    void payoutTakesConfirmedPurchasesOnly();
    void servesTls();
    void stalledTlsHandshakesAreDropped();

private:
    // Declared before the services that are given its file names. Members are destroyed in reverse
    // order, so those services are gone before this object is.
    TestCertificates m_certificates;
    DemoService m_tls; // memory database over TLS, purchases confirm at once
    DemoService m_briskTls; // as m_tls, with requests and idle connections limited to kBriskMs
    // Its destructor deletes the folder, so the services with a database file in it are declared
    // further down and are destroyed earlier. The two TLS services above keep their databases in
    // memory.
    QTemporaryDir m_dir;
    QString m_dbPath;
    DemoService m_slow;  // file database, purchases stay pending for an hour, a notice
    DemoService m_quick; // memory database, purchases confirm at once, no notice
    DemoService m_brisk; // as m_quick, with requests and idle connections limited to kBriskMs
    DemoService m_confirming; // memory database, purchases confirm after kConfirmSeconds
    DemoService m_oddOffer; // file database with one more mall offer whose shop and title need escaping
    // Row id of the offer that initTestCase() inserts; 0 until then. The listing test uses it to
    // find that offer's row, the escaping test to build its link.
    qint64 m_oddOfferId = 0;
    // Null until restartKeepsAccountsAndPurchases() has run, which may not happen when single test
    // functions are chosen on the command line.
    std::unique_ptr<DemoService> m_restarted;
};

// Starts the shared services one after the other. When a check fails here, Qt Test skips the test
// functions, so none of them needs to ask whether its service is up.
void TestDemoService::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_dbPath = m_dir.filePath(QStringLiteral("demo.db"));
    // With an hour's delay a purchase made here is still pending whenever a test looks at it,
    // which makes the state 0 in its lists predictable. The notice and its address are what the
    // checklog row expects back.
    QVERIFY(m_slow.start({QStringLiteral("--db"), m_dbPath, QStringLiteral("--confirm-after"), QStringLiteral("3600"),
                          QStringLiteral("--notice"), QStringLiteral("欢迎使用 Kestrova 演示服务"),
                          QStringLiteral("--notice-url"), QStringLiteral("http://127.0.0.1/notice")}));
    QVERIFY(m_quick.start({QStringLiteral("--db"), QStringLiteral(":memory:"), QStringLiteral("--confirm-after"),
                           QStringLiteral("0")}));
    // Appended to the arguments of m_brisk and m_briskTls, so the plain and the TLS service run
    // with identical limits.
    const QStringList brisk{QStringLiteral("--request-time-ms"), QString::number(kBriskMs),
                            QStringLiteral("--keep-alive-ms"), QString::number(kBriskMs)};
    QVERIFY(m_brisk.start(QStringList{QStringLiteral("--db"), QStringLiteral(":memory:"), QStringLiteral("--confirm-after"),
                                      QStringLiteral("0")} + brisk));
    QVERIFY(m_confirming.start({QStringLiteral("--db"), QStringLiteral(":memory:"), QStringLiteral("--confirm-after"),
                                QString::fromLatin1(kConfirmSeconds)}));
    // Bought now, so that it has long been confirmed when payoutTakesConfirmedPurchasesOnly runs.
    QCOMPARE(m_confirming.buy(kThermosId, "510000000051").status, 303);

    // A mall offer as a shop could name it, 59.99 at 7 % (a rebate of 4.1993, shown as 4.20),
    // added to the seeded database behind the running service.
    const QString oddDb = m_dir.filePath(QStringLiteral("odd-offer.db"));
    // The service has to start first: it creates and seeds the database, and the INSERT below
    // needs the mall_offers table to exist.
    QVERIFY(m_oddOffer.start({QStringLiteral("--db"), oddDb, QStringLiteral("--confirm-after"), QStringLiteral("0")}));
    {
        // A named connection inside a block of its own: the database handle and the query must be
        // gone before removeDatabase() is called, or Qt warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("odd-offer"));
        db.setDatabaseName(oddDb);
        QVERIFY(db.open());
        QSqlQuery insert(db);
        // The price is stored in cents: 5999 at 7 % is 419.93 cents, which rounds to 420 and is
        // shown as 4.20. Cutting off the fraction would show 4.19.
        QVERIFY(insert.prepare(QStringLiteral("INSERT INTO mall_offers(kind, mall, title, price_cents, rebate_percent)"
                                              " VALUES (4, ?, ?, 5999, 7)")));
        // Between them the shop and the title contain the five characters that HTML escapes: &, ",
        // <, > and '. Bound values keep those quotes out of the SQL text.
        insert.addBindValue(QStringLiteral("A&B \"<店>\""));
        insert.addBindValue(QStringLiteral("<b>限量</b> 'x' & y"));
        QVERIFY(insert.exec());
        m_oddOfferId = insert.lastInsertId().toLongLong();
        QVERIFY(m_oddOfferId > 0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("odd-offer"));

    QString error;
    // The certificates must exist before their file names go into the arguments below. When making
    // them fails, the error text becomes the test's message.
    QVERIFY2(m_certificates.make(&error), qPrintable(error));
    m_certificates.trustAuthority();
    QVERIFY(m_tls.start({QStringLiteral("--db"), QStringLiteral(":memory:"), QStringLiteral("--confirm-after"),
                         QStringLiteral("0"), QStringLiteral("--tls-cert"), m_certificates.server().certFile,
                         QStringLiteral("--tls-key"), m_certificates.server().keyFile}));
    QVERIFY(m_briskTls.start(QStringList{QStringLiteral("--db"), QStringLiteral(":memory:"), QStringLiteral("--confirm-after"),
                                         QStringLiteral("0"), QStringLiteral("--tls-cert"), m_certificates.server().certFile,
                                         QStringLiteral("--tls-key"), m_certificates.server().keyFile}
                             + brisk));
}

void TestDemoService::cleanupTestCase()
{
    QVERIFY(m_briskTls.stop());
    QVERIFY(m_tls.stop());
    QVERIFY(m_oddOffer.stop());
    QVERIFY(m_confirming.stop());
    QVERIFY(m_quick.stop());
    // Already stopped when the restart test has run, and still running when it was not selected.
    if (m_slow.running())
        QVERIFY(m_slow.stop());
    if (m_restarted)
        QVERIFY(m_restarted->stop());
}

void TestDemoService::commandLine()
{
    QProcess help;
    // Runs the program directly, without DemoService, because here it is supposed to exit by
    // itself instead of listening.
    help.start(QStringLiteral(KESTROVA_DEMO_SERVICE), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(kWaitMs));
    QCOMPARE(help.exitCode(), 0);
    const QByteArray usage = help.readAllStandardOutput();
    for (const char *option : {"--port", "--host", "--allow-remote", "--db", "--notice", "--notice-url",
                               "--confirm-after", "--request-time-ms", "--keep-alive-ms", "--tls-cert", "--tls-key",
                               "--time-zone", "--help"})
        QVERIFY2(usage.contains(option), option);

    // Without --allow-remote it must not listen where other machines can reach it.
    QProcess remote;
    remote.start(QStringLiteral(KESTROVA_DEMO_SERVICE),
                 {QStringLiteral("--host"), QStringLiteral("0.0.0.0"), QStringLiteral("--port"), QStringLiteral("0"),
                  QStringLiteral("--db"), QStringLiteral(":memory:")});
    // The wait is a check too: a service that accepted the address would keep running and fail
    // here at the time limit. Port 0 lets the system choose, so a busy port can't be the reason
    // for the exit.
    QVERIFY(remote.waitForFinished(kWaitMs));
    QVERIFY(remote.exitCode() != 0);
    QVERIFY(!remote.readAllStandardOutput().contains("listening"));

    QProcess badOption;
    badOption.start(QStringLiteral(KESTROVA_DEMO_SERVICE), {QStringLiteral("--confirm-after"), QStringLiteral("soon")});
    QVERIFY(badOption.waitForFinished(kWaitMs));
    QVERIFY(badOption.exitCode() != 0);

    // A zone this machine has no data of, or a path that is no zone, is refused before it listens.
    for (const char *zone : {"Mars/Olympus", "../zoneinfo/UTC", "Asia", ""}) {
        // A new process for each zone, so that exit code and output belong to that zone alone.
        QProcess badZone;
        badZone.start(QStringLiteral(KESTROVA_DEMO_SERVICE), {QStringLiteral("--time-zone"), QString::fromLatin1(zone),
                                                              QStringLiteral("--port"), QStringLiteral("0"),
                                                              QStringLiteral("--db"), QStringLiteral(":memory:")});
        QVERIFY(badZone.waitForFinished(kWaitMs));
        QVERIFY2(badZone.exitCode() != 0, zone);
        QVERIFY(!badZone.readAllStandardOutput().contains("listening"));
        // The message has to name the option. Otherwise an exit for some other reason would pass
        // as a refused time zone.
        QVERIFY2(badZone.readAllStandardError().contains("--time-zone"), zone);
    }

    // TLS needs both files, and files it can use; otherwise it never listens (in the clear or not).
    const QString missing = m_dir.filePath(QStringLiteral("no-such.pem"));
    // The rows cover one file without the other, a file that doesn't exist on either side, and a
    // key that doesn't fit the certificate. The key of the self-signed certificate is a usable key
    // in itself, so that row depends on the pair being compared.
    const QList<QStringList> badTls = {
        {QStringLiteral("--tls-cert"), m_certificates.server().certFile},
        {QStringLiteral("--tls-key"), m_certificates.server().keyFile},
        {QStringLiteral("--tls-cert"), missing, QStringLiteral("--tls-key"), m_certificates.server().keyFile},
        {QStringLiteral("--tls-cert"), m_certificates.server().certFile, QStringLiteral("--tls-key"), missing},
        // A key that belongs to another certificate.
        {QStringLiteral("--tls-cert"), m_certificates.server().certFile, QStringLiteral("--tls-key"),
         m_certificates.selfSigned().keyFile},
        {QStringLiteral("--tls-cert="), QStringLiteral("--tls-key"), m_certificates.server().keyFile},
    };
    for (const QStringList &args : badTls) {
        QProcess tls;
        // The same port and database arguments follow in each row, which leaves the TLS options as
        // the only difference between the runs.
        tls.start(QStringLiteral(KESTROVA_DEMO_SERVICE),
                  args + QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"), QStringLiteral(":memory:")});
        QVERIFY(tls.waitForFinished(kWaitMs));
        QVERIFY2(tls.exitCode() != 0, qPrintable(args.join(' ')));
        QVERIFY(!tls.readAllStandardOutput().contains("listening"));
        QVERIFY(!tls.readAllStandardError().isEmpty());
    }
}

void TestDemoService::accountRegistrationAndLogin()
{
    // The password arrives unencoded in the client's code page (GBK bytes here) and must be
    // taken as opaque bytes: "%41" is not "A", "+" is not a blank.
    const QByteArray password = "\xC3\xDC+%41x";
    const QByteArray code = "100000000001";
    // "0" is the reply to a successful registration. Refusals also come with status 200, so the
    // tests tell them apart by the text.
    QCOMPARE(m_slow.action("reg&code=" + code + "&username=" + kUserZhang + "&password=" + password),
             QStringLiteral("0"));
    // The name is taken, though code and password are new. Both checks below are needed, because a
    // failed request would give "<status ...>", which also differs from "0".
    const QString taken = m_slow.action("reg&code=200000000002&username=" + kUserZhang + "&password=other");
    QVERIFY(taken != QStringLiteral("0"));
    QVERIFY(!taken.startsWith(QStringLiteral("<status")));

    // Login adopts the code the account was registered with, whatever code the client sends.
    QCOMPARE(m_slow.action("login&code=999999999999&username=" + kUserZhang + "&password=" + password),
             QStringLiteral("10|^100000000001"));

    // Near misses of the right login. The first two send what the password would be if it were
    // form-decoded, "%41" read as "A" or "+" read as a blank; a service that decoded it would let
    // them in.
    const QList<QByteArray> refused = {
        "login&code=999999999999&username=" + kUserZhang + "&password=\xC3\xDC+Ax",     // decoded form
        "login&code=999999999999&username=" + kUserZhang + "&password=\xC3\xDC %41x",   // blank for "+"
        "login&code=999999999999&username=" + kUserZhang + "&password=wrong",
        "login&code=999999999999&username=%E5%BC%A0%E4%B8%89&password=" + password,      // name compared exactly
        "login&code=999999999999&username=nobody&password=" + password,
    };
    for (const QByteArray &query : refused) {
        const HttpReply r = m_slow.get("/softconn.aspx?action=" + query);
        QCOMPARE(r.status, 200);
        // A successful login has the form "10|account^code", so the absence of "|" shows that no
        // account was opened.
        QVERIFY2(!r.text().contains(QLatin1Char('|')), query.constData());
    }

    // A second "?" or a blank in an unencoded value still makes a request the service reads.
    const QByteArray oddPassword = "a?b c=d";
    // The blank goes out as it is, so the request line has three blanks where a regular one has
    // two, and the target has to be taken as everything up to the last of them.
    QCOMPARE(m_slow.action("reg&code=100000000011&username=odd&password=" + oddPassword), QStringLiteral("0"));
    QCOMPARE(m_slow.action("login&code=1&username=odd&password=" + oddPassword), QStringLiteral("10|^100000000011"));
    // The password up to its blank must not be enough. This would succeed if registration and
    // login both cut the value there and so agreed with each other.
    QVERIFY(!m_slow.action("login&code=1&username=odd&password=a?b").contains(QLatin1Char('|')));

    // The payout account arrives unencoded too: GBK is converted, and a separator inside it
    // must not reach the login reply.
    QCOMPARE(m_slow.action("editmail&mail=\xB2\xE2\xCA\xD4|77@qq.com^x&code=" + code), QStringLiteral("ok"));
    const QString login = m_slow.action("login&code=1&username=" + kUserZhang + "&password=" + password);
    // With one separator of each kind the reply still splits into its three parts. A separator let
    // through from the payout account would give two and shift the client code.
    QCOMPARE(login.count(QLatin1Char('|')), 1);
    QCOMPARE(login.count(QLatin1Char('^')), 1);
    // From "10|X^code" the first section() keeps "X^code" and the second "X". The text may have
    // lost its separators, so the test looks for its start and the address in it instead of an
    // exact value.
    const QString mail = login.section(QLatin1Char('|'), 1).section(QLatin1Char('^'), 0, 0);
    QVERIFY2(mail.startsWith(QStringLiteral("测试")) && mail.contains(QStringLiteral("77@qq.com")), qPrintable(login));
    QVERIFY(login.endsWith(QStringLiteral("^100000000001")));

    // The client cuts replies byte by byte in GBK, where 億 ends in the byte of "|" and 僞 in
    // that of "^": such characters must not reach a reply either.
    QCOMPARE(m_slow.action("editmail&mail=\xE5\x84\x84\xE5\x83\x9E@qq.com&code=" + code), QStringLiteral("ok"));
    QStringEncoder toGbk("GBK");
    QVERIFY(toGbk.isValid());
    // Counted in the encoded bytes, because in the Unicode text those characters contain no
    // separator and the count would look right even if they had got through.
    const QByteArray gbk = toGbk.encode(m_slow.action("login&code=1&username=" + kUserZhang + "&password=" + password));
    QCOMPARE(gbk.count('|'), 1);
    QCOMPARE(gbk.count('^'), 1);
    QVERIFY(gbk.endsWith("^100000000001"));

    // A plain account replaces the odd one, which shows that a later editmail overwrites the
    // earlier value and that ordinary text comes back unaltered.
    QCOMPARE(m_slow.action("editmail&mail=12345678901&code=" + code), QStringLiteral("ok"));
    QCOMPARE(m_slow.action("login&code=1&username=" + kUserZhang + "&password=" + password),
             QStringLiteral("10|12345678901^100000000001"));
}

void TestDemoService::actionReplyShapes_data()
{
    // Chooses the service: false asks m_slow, which has a notice and keeps purchases pending; true
    // asks m_quick, which has no notice.
    QTest::addColumn<bool>("quick");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QString>("pattern"); // {port} stands for the service's port

    // The reply has five fields separated by commas: title, purchase link, price, rate and rebate.
    // Here 12 % of 69.00 is 8.28. The code from the request comes back inside the link.
    QTest::newRow("item lookup")
        << false << "ppgetshopinfo&urlstr=" + kItemThermos + "&code=300000000003"
        << QStringLiteral("^不锈钢保温杯 500毫升,http://127\\.0\\.0\\.1:{port}/buy\\.aspx\\?item="
                          "802f52d613781b04583dc34a3b95e9f1&code=300000000003,69\\.00,12,8\\.28$");
    QTest::newRow("item lookup, trailing slash and fragment tolerated")
        << false << "ppgetshopinfo&urlstr=" + kItemThermos + "/&code=300000000003"
        << QStringLiteral("^不锈钢保温杯 500毫升,http://[^,]+,69\\.00,12,8\\.28$");
    // 7 % of 59.99 is 4.1993, so this row fails if the rebate is cut off instead of rounded.
    QTest::newRow("saving rounded to the cent")
        << false << "ppgetshopinfo&urlstr=" + kItemUmbrella + "&code=300000000003"
        << QStringLiteral("^三折晴雨伞 自动开合,http://127\\.0\\.0\\.1:{port}/buy\\.aspx\\?item="
                          "9d766aed6aab73ec7a0438612e5827a4&code=300000000003,59\\.99,7,4\\.20$");
    QTest::newRow("item address with a query")
        << false << "ppgetshopinfo&urlstr=" + kItemThermos + "?ptag=40012.1.1&code=300000000003"
        << QStringLiteral("^不锈钢保温杯 500毫升,http://[^,]+&code=300000000003,69\\.00,12,8\\.28$");
    // An address without a matching item is not an error to the client: the status stays 200 and
    // the body is empty.
    QTest::newRow("unknown item is empty")
        << false << QByteArray("ppgetshopinfo&urlstr=http://auction1.paipai.com/0123456789abcdef0123456789abcdef&code=3")
        << QStringLiteral("^$");
    QTest::newRow("not an item address is empty")
        << false << QByteArray("ppgetshopinfo&urlstr=http://example.invalid/\xD6\xD0&code=3") << QStringLiteral("^$");
    QTest::newRow("keyword search")
        << false << QByteArray("ppgetsearchurl&urlstr=%E4%BF%9D%E6%B8%A9%E6%9D%AF&code=300000000003")
        << QStringLiteral("^http://127\\.0\\.0\\.1:{port}/search\\.aspx\\?q=%E4%BF%9D%E6%B8%A9%E6%9D%AF"
                          "&code=300000000003$");
    QTest::newRow("notice") << false << QByteArray("checklog")
                            << QStringLiteral("^欢迎使用 Kestrova 演示服务\\|http://127\\.0\\.0\\.1/notice$");
    // Accepts any text, even none, as long as it has no "|", the mark that separates a notice from
    // its address.
    QTest::newRow("no notice") << true << QByteArray("checklog") << QStringLiteral("^[^|]*$");
    QTest::newRow("empty purchase list") << false << QByteArray("getlist&code=300000000003&page=1")
                                         << QStringLiteral("^0$");
    QTest::newRow("empty mall list") << false << QByteArray("getmalllist&code=300000000003&page=1")
                                     << QStringLiteral("^0$");
    QTest::newRow("empty payout list") << false << QByteArray("gettxlist&code=300000000003") << QStringLiteral("^0$");
    QTest::newRow("payout with nothing withdrawable")
        << false << QByteArray("pptixian&mail=12345678901&code=300000000003") << QStringLiteral("^ok$");
    // "+" is a blank in a user name, unlike in a password, so this name is blank. The pattern
    // takes any text but "0": the refusal must say something and must not look like success.
    QTest::newRow("reg with a blank name is refused")
        << false << QByteArray("reg&code=300000000003&username=+&password=x") << QStringLiteral("^(?!0$).+$");
    QTest::newRow("reg with DEL in the name is refused")
        << false << QByteArray("reg&code=300000000003&username=del%7Fname&password=x")
        << QStringLiteral("^用户名含有不允许的字符$");
}

void TestDemoService::actionReplyShapes()
{
    QFETCH(bool, quick);
    QFETCH(QByteArray, query);
    QFETCH(QString, pattern);
    // The purchases of other tests don't show in the lists asked for here, because the rows' code
    // 300000000003 is not used for buying.
    const DemoService &service = quick ? m_quick : m_slow;
    const HttpReply r = service.get("/softconn.aspx?action=" + query);
    QCOMPARE(r.status, 200);
    QVERIFY(r.header("Content-Type").startsWith("text/plain"));
    QVERIFY(r.header("Content-Type").contains("utf-8"));
    // The port is known only at run time, so it is filled in before the expression is compiled.
    // replace() changes the string it is called on, hence the copy of pattern.
    const QRegularExpression re(QString(pattern).replace(QStringLiteral("{port}"), QString::number(service.port())));
    QVERIFY2(re.match(r.text()).hasMatch(), qPrintable(r.text()));

    // A search address leads to a page of the service that lists the matching item.
    if (query.startsWith("ppgetsearchurl")) {
        // Following the link shows that it works and not just that it looks right. An address on
        // another port would give an empty target and fail the status check.
        const HttpReply page = service.get(targetOf(r.text(), service.port()));
        QCOMPARE(page.status, 200);
        QVERIFY(page.text().contains(QStringLiteral("不锈钢保温杯")));
        QVERIFY(!page.text().contains(QStringLiteral("机械键盘")));
    }
}

void TestDemoService::pendingPurchasesThroughRebateAndMallLinks()
{
    const QByteArray code = "400000000004";
    // Splitting at commas gives the link at index 1, provided the title has no comma; the size
    // check catches it if there is one.
    const QStringList offer =
        m_slow.action("ppgetshopinfo&urlstr=" + kItemThermos + "&code=" + code).split(QLatin1Char(','));
    QCOMPARE(offer.size(), 5);
    // Takes the route of a real buyer, from the link in the lookup reply to the page and its form,
    // where other tests shorten it with buy().
    const HttpReply confirmed = confirmOnPage(m_slow, targetOf(offer.at(1), m_slow.port()));
    QCOMPARE(confirmed.status, 303);
    // Location is a path on the same service, so it can be used as the next target directly.
    const HttpReply bought = m_slow.get(confirmed.header("Location"));
    QCOMPARE(bought.status, 200);
    QVERIFY(bought.header("Content-Type").startsWith("text/html"));
    QVERIFY(bought.text().contains(QStringLiteral("购买已记录")));
    QVERIFY(bought.text().contains(QStringLiteral("待确认")));

    // Recorded for this code only, pending while the confirmation delay runs.
    QCOMPARE(m_slow.action("getlist&code=" + code + "&page=1"), QStringLiteral("不锈钢保温杯 500毫升,12,8.28,0|1"));
    QCOMPARE(m_slow.action("getlist&code=400000000005&page=1"), QStringLiteral("0"));
    QCOMPARE(m_slow.action("gettxlist&code=" + code), QStringLiteral("0"));

    // A mall offer's link from the listing, confirmed on its page, records a mall purchase.
    const HttpReply listing = m_slow.get("/malllistsoft.aspx?kind=25&code=" + code);
    QCOMPARE(listing.status, 200);
    // The link is matched as written in the page, with "&amp;" between its parameters, so it has
    // to be unescaped before it is requested.
    const auto link = QRegularExpression(QStringLiteral("href=\"(/mallbuy\\.aspx\\?offer=\\d+&amp;code=400000000004)\""))
                          .match(listing.text());
    QVERIFY2(link.hasMatch(), "no mall purchase link for the code");
    QCOMPARE(confirmOnPage(m_slow, htmlUnescape(link.captured(1)).toUtf8()).status, 303);
    const QStringList mall = m_slow.action("getmalllist&code=" + code + "&page=1").split(QLatin1Char('|'));
    QCOMPARE(mall.size(), 2);
    QCOMPARE(mall.at(1), QStringLiteral("1"));
    const QStringList record = mall.at(0).split(QLatin1Char(','));
    // Shop, time, price, rebate and state. The values depend on which offer the page lists first,
    // so the checks are on form and relation: a valid time, and a rebate above zero but below the
    // price.
    QCOMPARE(record.size(), 5);
    QVERIFY(!record.at(0).isEmpty());
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(record.at(1)).hasMatch());
    QVERIFY(record.at(2).toDouble() > record.at(3).toDouble());
    QVERIFY(record.at(3).toDouble() > 0);
    // The total of the rebate list is still 1: the mall purchase was recorded under the same code
    // but counts in its own list.
    QCOMPARE(m_slow.action("getlist&code=" + code + "&page=1").section(QLatin1Char('|'), -1), QStringLiteral("1"));
}

void TestDemoService::buyLinksRecordOnlyConfirmedPurchases_data()
{
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("list"); // the action that lists this kind of purchase
    QTest::addColumn<QStringList>("shows"); // on the link's page and on the purchase's page

    // The expected texts include the rounded rebate, 4.20 for 7 % of 59.99. In the mall row 8 % of
    // 68.00 is exactly 5.44.
    QTest::newRow("item") << "/buy.aspx?item=" + kUmbrellaId + "&code=610000000061" << QByteArray("610000000061")
                          << QByteArray("getlist")
                          << QStringList{QStringLiteral("三折晴雨伞 自动开合"), QStringLiteral("59.99 元"),
                                         QStringLiteral("7%，4.20 元")};
    QTest::newRow("mall offer") << QByteArray("/mallbuy.aspx?offer=1&code=610000000062") << QByteArray("610000000062")
                                << QByteArray("getmalllist")
                                << QStringList{QStringLiteral("晨星百货"), QStringLiteral("家庭清洁用品组合装"),
                                               QStringLiteral("68.00 元"), QStringLiteral("8%，5.44 元")};
}

void TestDemoService::buyLinksRecordOnlyConfirmedPurchases()
{
    QFETCH(QByteArray, link);
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, list);
    QFETCH(QStringList, shows);
    // Asks the service anew at each call, so the same expression can be compared before and after
    // a step.
    const auto listed = [&] { return m_quick.action(list + "&code=" + code + "&page=1"); };
    // True when the reply is HTML and contains all texts of the row. The link's page and the
    // purchase's page go through the same check, so both must show the same price and rebate.
    const auto showsAll = [&](const HttpReply &r) {
        for (const QString &text : shows) {
            if (!r.text().contains(text))
                return false;
        }
        return r.header("Content-Type").startsWith("text/html");
    };

    // Opening the link, and opening it again (a reload), records nothing.
    for (int i = 0; i < 2; ++i) {
        const HttpReply page = m_quick.get(link);
        QCOMPARE(page.status, 200);
        QVERIFY(showsAll(page));
        QVERIFY(page.text().contains(QStringLiteral("确认购买")));
    }
    QCOMPARE(listed(), QStringLiteral("0"));

    // Each confirmation records one purchase and sends the browser on to a page of its own,
    // which records nothing however often it is loaded, and which no other code gets to see.
    QList<QByteArray> locations;
    for (int n = 1; n <= 2; ++n) {
        // Loads the page and posts its form again in each round. Two equal orders are two
        // purchases and must not be merged into one.
        const HttpReply confirmed = confirmOnPage(m_quick, link);
        QCOMPARE(confirmed.status, 303);
        const QByteArray location = confirmed.header("Location");
        // The pattern is anchored at both ends, so the browser is sent to a path on the same
        // service, with a numeric id and the buyer's own code.
        QVERIFY2(QRegularExpression(QStringLiteral("^/bought\\.aspx\\?id=\\d+&code=%1$").arg(QString::fromLatin1(code)))
                     .match(QString::fromLatin1(location))
                     .hasMatch(),
                 location.constData());
        QVERIFY(!locations.contains(location));
        locations << location;
        const QString afterPost = listed();
        // The number after "|" is the total, so it has to be 1 after the first confirmation and 2
        // after the second.
        QVERIFY2(afterPost.endsWith(QStringLiteral("|%1").arg(n)), qPrintable(afterPost));
        for (int i = 0; i < 2; ++i) {
            const HttpReply shown = m_quick.get(location);
            QCOMPARE(shown.status, 200);
            QVERIFY(showsAll(shown));
            QVERIFY(shown.text().contains(QStringLiteral("购买已记录")));
            QVERIFY(shown.text().contains(QStringLiteral("已确认")));
        }
        // Puts a "1" before the code, turning 610000000061 into 1610000000061, with the id left as
        // it is. The reply is 404, as for a purchase that doesn't exist, so it doesn't reveal that
        // the id is in use.
        QCOMPARE(m_quick.get(QByteArray(location).replace("&code=" + code, "&code=1" + code)).status, 404);
        QCOMPARE(listed(), afterPost);
    }
}

void TestDemoService::refusedConfirmationsRecordNothing_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("status");

    // The rows are put together from these two pieces. code begins with "&", so code.mid(1) is a
    // body with a code but no item or offer.
    const QByteArray item = "item=" + kUmbrellaId;
    const QByteArray code = "&code=630000000063";
    QTest::newRow("text body") << QByteArray("/buy.aspx") << item + code << QByteArray("text/plain") << 400;
    QTest::newRow("no content type") << QByteArray("/buy.aspx") << item + code << QByteArray() << 400;
    QTest::newRow("multipart body") << QByteArray("/mallbuy.aspx") << "offer=1" + code
                                    << QByteArray("multipart/form-data; boundary=x") << 400;
    // The query has both valid fields and the body is empty. Accepting it would let an address
    // alone make a purchase, so the fields must count only when they come in the body.
    QTest::newRow("fields in the query, not the body") << "/buy.aspx?" + item + code << QByteArray() << kFormType << 400;
    QTest::newRow("no item") << QByteArray("/buy.aspx") << code.mid(1) << kFormType << 400;
    QTest::newRow("no code") << QByteArray("/buy.aspx") << item << kFormType << 400;
    QTest::newRow("empty code") << QByteArray("/buy.aspx") << item + "&code=" << kFormType << 400;
    QTest::newRow("separator in code") << QByteArray("/buy.aspx") << item + "&code=63%7C0" << kFormType << 400;
    // 33 characters, one more than the 32 that registrationNeverSharesAClientCode() accepts for a
    // code.
    QTest::newRow("code too long") << QByteArray("/buy.aspx") << item + "&code=" + QByteArray(33, '6') << kFormType
                                   << 400;
    QTest::newRow("bad escape") << QByteArray("/buy.aspx") << "item=%zz" + code << kFormType << 400;
    QTest::newRow("over-long item") << QByteArray("/buy.aspx") << "item=" + QByteArray(3000, 'a') + code << kFormType
                                    << 400;
    QTest::newRow("unknown item") << QByteArray("/buy.aspx") << "item=0123456789abcdef0123456789abcdef" + code
                                  << kFormType << 404;
    QTest::newRow("no offer") << QByteArray("/mallbuy.aspx") << code.mid(1) << kFormType << 400;
    // "1x" must not be read as offer 1. It is treated as an offer that doesn't exist, hence 404
    // and not 400.
    QTest::newRow("offer not a number") << QByteArray("/mallbuy.aspx") << "offer=1x" + code << kFormType << 404;
    QTest::newRow("unknown offer") << QByteArray("/mallbuy.aspx") << "offer=999999" + code << kFormType << 404;
    // Item and code are valid, so the size is the reason for the refusal: 64 KiB are 65536 bytes
    // and the padding alone is 70000.
    QTest::newRow("body over 64 KiB") << QByteArray("/buy.aspx") << item + code + "&pad=" + QByteArray(70000, 'a')
                                      << kFormType << 413;
}

void TestDemoService::refusedConfirmationsRecordNothing()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(int, status);
    // Joins the rebate list and the mall list into one text, so a purchase recorded in the wrong
    // list would be noticed too.
    const auto lists = [this] {
        return m_quick.action("getlist&code=630000000063&page=1") + QLatin1Char('/')
            + m_quick.action("getmalllist&code=630000000063&page=1");
    };
    // Read before the request so that the test compares with the actual state rather than an
    // assumed one.
    const QString before = lists();
    const HttpReply r = m_quick.post(path, body, contentType);
    QCOMPARE(r.status, status);
    // Without a Location a browser stays where it is, so a refusal can't look like a completed
    // purchase.
    QVERIFY(r.header("Location").isEmpty());
    QVERIFY(m_quick.running());
    QCOMPARE(lists(), before);
}

void TestDemoService::mallPurchaseTimesInTheServiceZone_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("by default China's") << QStringList() << QByteArray("Asia/Shanghai");
    QTest::newRow("UTC") << QStringList{QStringLiteral("--time-zone"), QStringLiteral("UTC")} << QByteArray("UTC");
    QTest::newRow("west of UTC") << QStringList{QStringLiteral("--time-zone=America/New_York")}
                                 << QByteArray("America/New_York");
}

// A mall purchase's time is the service's own zone's, whatever zone this machine is in.
void TestDemoService::mallPurchaseTimesInTheServiceZone()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, zone);
    // Without the zone's data on this machine the expected time can't be worked out, so the row is
    // skipped and not failed.
    if (!QTimeZone(zone).isValid())
        QSKIP("time zone not installed");
    // The zone is fixed when a service starts, so each row needs a process of its own.
    DemoService service;
    QVERIFY(service.start(QStringList{QStringLiteral("--db"), QStringLiteral(":memory:"), QStringLiteral("--confirm-after"),
                                      QStringLiteral("0")}
                          + args));
    // One second of margin on both sides. The recorded time has whole seconds: a purchase at
    // 12:00:00.700 is listed as 12:00:00, which would be earlier than an exact start time.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    QCOMPARE(service.mallBuy(1, "660000000066").status, 303);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    const QString record = service.action("getmalllist&code=660000000066&page=1").section(QLatin1Char('|'), 0, 0);
    const QString time = record.section(QLatin1Char(','), 1, 1);
    // Characters 0 to 9 are the date and those from 11 on the time; the blank between is skipped.
    // Read in the row's zone this gives a moment, and QDateTime compares moments, so it can be
    // held against the UTC times.
    const QDateTime bought(QDate::fromString(time.left(10), QStringLiteral("yyyy-MM-dd")),
                           QTime::fromString(time.mid(11), QStringLiteral("HH:mm:ss")), QTimeZone(zone));
    QVERIFY2(bought >= before && bought <= after, qPrintable(record));
    QVERIFY(service.stop());
}

void TestDemoService::mallListingLinksCarryWhatTheBuyerSees()
{
    // An empty kind lists the offers of all categories, so the seeded ones and the added one stand
    // on the same page.
    const HttpReply listing = m_oddOffer.get("/malllistsoft.aspx?kind=&code=640000000064");
    QCOMPARE(listing.status, 200);
    const QString page = listing.text();

    // Every offer's link carries the shop, product, price, rate and rebate of its own row, as
    // the row shows them.
    const QRegularExpression row(QStringLiteral("<tr><td>([^<]*)：([^<]*)</td><td class=\"num\">([^<]*) 元</td>"
                                                "<td class=\"num\">(\\d+)%（([^<]*) 元）</td><td class=\"num\">(<a [^>]*>)"));
    const QRegularExpression attribute(QStringLiteral(" ([a-z-]+)=\"([^\"]*)\""));
    int rows = 0;
    QMap<QString, QString> odd;
    for (auto it = row.globalMatch(page); it.hasNext();) {
        const auto m = it.next();
        // Collects the link's attributes by name, so their order in the tag doesn't matter to the
        // comparisons below.
        QMap<QString, QString> link;
        for (auto a = attribute.globalMatch(m.captured(6)); a.hasNext();) {
            const auto found = a.next();
            link.insert(found.captured(1), found.captured(2));
        }
        QVERIFY2(link.value(QStringLiteral("href")).startsWith(QStringLiteral("/mallbuy.aspx?offer=")), qPrintable(m.captured(0)));
        // Both sides are compared as they stand in the markup. Cell and attribute must use the
        // same escapes, so neither is unescaped.
        QCOMPARE(link.value(QStringLiteral("data-shop")), m.captured(1));
        QCOMPARE(link.value(QStringLiteral("data-product")), m.captured(2));
        QCOMPARE(link.value(QStringLiteral("data-price")), m.captured(3));
        QCOMPARE(link.value(QStringLiteral("data-rebate-rate")), m.captured(4));
        QCOMPARE(link.value(QStringLiteral("data-rebate")), m.captured(5));
        // The "&" after the number ends it: without it, looking for offer 2 would also match offer
        // 20.
        if (link.value(QStringLiteral("href")).startsWith(QStringLiteral("/mallbuy.aspx?offer=%1&").arg(m_oddOfferId)))
            odd = link;
        ++rows;
    }
    // Guards against an empty pass: if the markup changed and the pattern matched nothing, the
    // loop would have checked nothing.
    QVERIFY(rows > 0);
    // Counts the purchase links by their plain text. A row that the pattern failed to match would
    // make this number larger than rows.
    QCOMPARE(page.count(QStringLiteral("<a class=\"btn\" href=\"/mallbuy.aspx?offer=")), rows);

    // The added offer, attribute by attribute: escaped, the price and the rounded rebate as
    // the page writes amounts.
    QCOMPARE(odd.value(QStringLiteral("data-shop")), QStringLiteral("A&amp;B &quot;&lt;店&gt;&quot;"));
    QCOMPARE(odd.value(QStringLiteral("data-product")), QStringLiteral("&lt;b&gt;限量&lt;/b&gt; &#39;x&#39; &amp; y"));
    QCOMPARE(odd.value(QStringLiteral("data-price")), QStringLiteral("59.99"));
    QCOMPARE(odd.value(QStringLiteral("data-rebate-rate")), QStringLiteral("7"));
    QCOMPARE(odd.value(QStringLiteral("data-rebate")), QStringLiteral("4.20"));
    QVERIFY(!page.contains(QStringLiteral("<b>限量")));
    QVERIFY(!page.contains(QStringLiteral("\"<店>\"")));
    // A seeded offer as the seed has it.
    QVERIFY(page.contains(QStringLiteral("<a class=\"btn\" href=\"/mallbuy.aspx?offer=1&amp;code=640000000064\" "
                                         "data-shop=\"晨星百货\" data-product=\"家庭清洁用品组合装\" data-price=\"68.00\" "
                                         "data-rebate-rate=\"8\" data-rebate=\"5.44\">去购买</a>")));
}

void TestDemoService::buyPagesEscapeTheOffer()
{
    const QByteArray link = "/mallbuy.aspx?offer=" + QByteArray::number(m_oddOfferId) + "&code=650000000065";
    const QStringList escaped{QStringLiteral("A&amp;B &quot;&lt;店&gt;&quot;"),
                              QStringLiteral("&lt;b&gt;限量&lt;/b&gt; &#39;x&#39; &amp; y"), QStringLiteral("59.99 元"),
                              QStringLiteral("7%，4.20 元")};
    // Pieces of the shop and title as they would appear unescaped. They are looked for as well as
    // the escaped forms, because a page could contain both.
    const QStringList raw{QStringLiteral("<b>限量"), QStringLiteral("\"<店>\"")};
    const HttpReply page = m_oddOffer.get(link);
    // The three requests follow a purchase from start to end: the page before buying, the
    // confirmation, then the page of the recorded purchase. The first and last are checked in the
    // same way.
    const HttpReply confirmed = confirmOnPage(m_oddOffer, link);
    QCOMPARE(confirmed.status, 303);
    const HttpReply shown = m_oddOffer.get(confirmed.header("Location"));
    for (const HttpReply &r : {page, shown}) {
        QCOMPARE(r.status, 200);
        for (const QString &text : escaped)
            QVERIFY2(r.text().contains(text), qPrintable(text));
        for (const QString &text : raw)
            QVERIFY2(!r.text().contains(text), qPrintable(text));
    }
    // The mall list gives the state in words, where the rebate list has 0 or 1. The price and the
    // rounded rebate are those of the page.
    QVERIFY(m_oddOffer.action("getmalllist&code=650000000065&page=1").endsWith(QStringLiteral(",59.99,4.20,已确认|1")));
}

void TestDemoService::confirmedRebatesAndPayout()
{
    const QByteArray code = "500000000005";
    const QByteArray items[] = {kItemThermos, "http://auction1.paipai.com/d5536ca4719ecb375aeaa0898898f1fb"};
    // Adds up the rebates that the service quoted, so the test still holds when the seeded prices
    // change.
    double expected = 0;
    for (const QByteArray &item : items) {
        const QStringList offer = m_quick.action("ppgetshopinfo&urlstr=" + item + "&code=" + code).split(QLatin1Char(','));
        QCOMPARE(offer.size(), 5);
        expected += offer.at(4).toDouble();
        QCOMPARE(confirmOnPage(m_quick, targetOf(offer.at(1), m_quick.port())).status, 303);
    }
    const QStringList list = m_quick.action("getlist&code=" + code + "&page=1").split(QLatin1Char('|'));
    // Two records and the total, which is the third piece. Both records end in state 1, as this
    // service confirms at once, and so both count towards the payout.
    QCOMPARE(list.size(), 3);
    QVERIFY(list.at(0).endsWith(QStringLiteral(",1")));
    QVERIFY(list.at(1).endsWith(QStringLiteral(",1")));
    // Rounding to two decimals removes the tiny error that adding doubles can leave, and gives the
    // amount as the reply writes it.
    const QString withdrawable = QString::number(expected, 'f', 2);
    QCOMPARE(m_quick.action("gettxlist&code=" + code), withdrawable);

    // A request without an account (none, or only blanks) is refused and files nothing.
    for (const QByteArray &mail : {QByteArray(), QByteArray("   ")}) {
        // The refusal arrives with status 200 and a message for the user. Checking the amount
        // after it shows that nothing was moved into a request.
        QCOMPARE(m_quick.action("pptixian&mail=" + mail + "&code=" + code), QStringLiteral("请填写财付通帐号"));
        QCOMPARE(m_quick.action("gettxlist&code=" + code), withdrawable);
    }

    QCOMPARE(m_quick.action("pptixian&mail=12345678901&code=" + code), QStringLiteral("ok"));
    const QStringList payouts = m_quick.action("gettxlist&code=" + code).split(QLatin1Char('|'));
    // The reply lists the payout requests, separated by "|", and ends with the amount still
    // withdrawable. One request makes two pieces.
    QCOMPARE(payouts.size(), 2);
    const QStringList request = payouts.at(0).split(QLatin1Char(','));
    QCOMPARE(request.size(), 3);
    QCOMPARE(request.at(1), withdrawable);
    // The request has taken the whole amount; otherwise the same rebates could be paid twice.
    QCOMPARE(payouts.at(1), QStringLiteral("0"));

    // Nothing is left to request: a second request files nothing.
    QCOMPARE(m_quick.action("pptixian&mail=12345678901&code=" + code), QStringLiteral("ok"));
    // One "|" means there is still a single request, although the second call was answered with
    // "ok".
    QCOMPARE(m_quick.action("gettxlist&code=" + code).count(QLatin1Char('|')), 1);
}

void TestDemoService::pagingOfPurchases()
{
    const HttpReply home = m_quick.get("/");
    QCOMPARE(home.status, 200);
    QStringList ids;
    // Takes the item ids from the home page instead of a fixed list, so the test follows the
    // seeded catalogue.
    auto it = QRegularExpression(QStringLiteral("http://auction1\\.paipai\\.com/([0-9a-f]{32})")).globalMatch(home.text());
    while (it.hasNext())
        ids << it.next().captured(1);
    QVERIFY(ids.size() >= 20);

    const QByteArray code = "600000000006";
    QStringList names;
    for (int i = 0; i < 45; ++i) {
        // Goes round the ids when there are fewer than 45. With 20 items, purchase 20 is the first
        // item again, so the list also contains repeated titles.
        const QByteArray item = ids.at(i % ids.size()).toUtf8();
        QCOMPARE(m_quick.buy(item, code).status, 303);
        names << m_quick.action("ppgetshopinfo&urlstr=http://auction1.paipai.com/" + item + "&code=" + code)
                     .section(QLatin1Char(','), 0, 0);
    }
    // A page has 20 records: 45 purchases give 20, 20 and 5, and the page after the last is empty.
    const int expected[] = {20, 20, 5, 0};
    QStringList seen;
    for (int page = 1; page <= 4; ++page) {
        const QStringList pieces = m_quick.action("getmalllist&code=" + code + "&page=" + QByteArray::number(page))
                                       .split(QLatin1Char('|'));
        QCOMPARE(pieces, QStringList{QStringLiteral("0")}); // PaiPai purchases are not mall purchases
        const QStringList list = m_quick.action("getlist&code=" + code + "&page=" + QByteArray::number(page))
                                     .split(QLatin1Char('|'));
        // One more than the records, for the total at the end. The total is 45 on all four pages,
        // even on the empty one, so the client can work out the number of pages from any of them.
        QCOMPARE(list.size(), expected[page - 1] + 1);
        QCOMPARE(list.last(), QStringLiteral("45"));
        for (int i = 0; i + 1 < list.size(); ++i)
            seen << list.at(i).section(QLatin1Char(','), 0, 0);
    }
    // Newest first across the pages.
    std::reverse(names.begin(), names.end());
    // The purchases follow each other quickly and their times have whole seconds, so this order
    // has to hold among equal times too. A record repeated or left out at a page boundary would
    // also show here.
    QCOMPARE(seen, names);
}

void TestDemoService::junkQueriesAnswer400_data()
{
    QTest::addColumn<QByteArray>("target");
    // The common start of most targets; the rows add the action's name and its parameters.
    const QByteArray a = "/softconn.aspx?action=";
    QTest::newRow("no action") << QByteArray("/softconn.aspx");
    QTest::newRow("empty action") << a;
    QTest::newRow("unknown action") << a + "nosuch&code=1";
    QTest::newRow("page 0") << a + "getlist&code=1&page=0";
    QTest::newRow("negative page") << a + "getlist&code=1&page=-1";
    QTest::newRow("page not a number") << a + "getmalllist&code=1&page=abc";
    QTest::newRow("fractional page") << a + "getlist&code=1&page=1.5";
    // Twenty nines are more than a 64-bit integer can take. The number must be refused, not
    // wrapped round or cut to some valid page.
    QTest::newRow("page overflows") << a + "getlist&code=1&page=99999999999999999999";
    QTest::newRow("empty page") << a + "getlist&code=1&page=";
    QTest::newRow("no page") << a + "getlist&code=1";
    QTest::newRow("no code") << a + "gettxlist";
    QTest::newRow("empty code") << a + "gettxlist&code=";
    // "%7C" is the "|" that separates records in replies, so a code containing it could break a
    // list.
    QTest::newRow("separator in code") << a + "gettxlist&code=12%7C3";
    // D6 D0 is a character in GBK but not valid UTF-8. Names have to be UTF-8; the payout account
    // is the value for which GBK is converted.
    QTest::newRow("GBK user name") << a + "reg&code=1&username=%D6%D0&password=x";
    // E4 B8 are the first two bytes of a three-byte UTF-8 character.
    QTest::newRow("cut UTF-8 user name") << a + "login&code=1&username=%E4%B8&password=x";
    QTest::newRow("bad escape") << a + "reg&code=1&username=%zz&password=x";
    QTest::newRow("raw non-UTF-8 keywords") << a + "ppgetsearchurl&urlstr=\xFF\xFE&code=1";
    QTest::newRow("huge user name") << a + "reg&code=1&username=" + QByteArray(3000, 'a') + "&password=x";
    QTest::newRow("huge address") << a + "ppgetshopinfo&urlstr=" + QByteArray(12000, 'a') + "&code=1";
    QTest::newRow("mail neither UTF-8 nor GBK") << a + "editmail&mail=\xFF\xFF&code=1";
    QTest::newRow("no mail") << a + "pptixian&code=1";
    QTest::newRow("no password") << a + "login&code=1&username=a";
    QTest::newRow("buy link without code") << QByteArray("/buy.aspx?item=802f52d613781b04583dc34a3b95e9f1");
    QTest::newRow("mall link without code") << QByteArray("/mallbuy.aspx?offer=1&code=");
    QTest::newRow("purchase page without code") << QByteArray("/bought.aspx?id=1");
}

void TestDemoService::junkQueriesAnswer400()
{
    QFETCH(QByteArray, target);
    const HttpReply r = m_quick.get(target);
    // Any status from 400 to 499 passes, since the rows check that the request is refused and not
    // which refusal is chosen.
    QVERIFY2(r.status >= 400 && r.status < 500, qPrintable(QString::number(r.status)));
    // After the refusal the process must still run and answer a regular request: bad input may
    // neither end it nor block it.
    QVERIFY(m_quick.running());
    QCOMPARE(m_quick.get("/softconn.aspx?action=checklog").status, 200);
}

void TestDemoService::webPages_data()
{
    // contains and absent are looked for in the page as written, escapes included. Refused targets
    // have rows here too, because their pages must be HTML like the others.
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("contains");
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("site") << QByteArray("/") << 200
                          << QStringList{QStringLiteral("返利"), QStringLiteral("确认购买"),
                                         QStringLiteral("只打开链接不算购买")}
                          << QStringList{};
    QTest::newRow("gifts") << QByteArray("/jfgift.aspx") << 200 << QStringList{QStringLiteral("积分")} << QStringList{};
    QTest::newRow("feedback") << QByteArray("/ly.aspx") << 200 << QStringList{QStringLiteral("<form")} << QStringList{};
    QTest::newRow("all mall categories")
        << QByteArray("/malllistsoft.aspx?kind=&code=700000000007") << 200
        << QStringList{QStringLiteral("<title>Kestrova 商城返利</title>"), QStringLiteral("综合百货"),
                       QStringLiteral("服装/服饰"), QStringLiteral("团购返利"), QStringLiteral("化妆品/美容"),
                       QStringLiteral("家居/电器"), QStringLiteral("母婴/幼儿"), QStringLiteral("图书/音像"),
                       QStringLiteral("办公用品"), QStringLiteral("箱包/鞋类/配饰"), QStringLiteral("女性/内衣"),
                       QStringLiteral("礼品/鲜花"), QStringLiteral("健身/体育/运动"), QStringLiteral("成人用品"),
                       QStringLiteral("汽车用品"), QStringLiteral("餐饮/饮料"), QStringLiteral("机票/酒店"),
                       QStringLiteral("电视购物"), QStringLiteral("手机/数码"), QStringLiteral("医药/保健"),
                       QStringLiteral("珠宝首饰")}
        << QStringList{};
    // The heading of another category must be absent, which shows that the list is filtered; the
    // title alone is the same for all categories.
    QTest::newRow("one mall category")
        << QByteArray("/malllistsoft.aspx?kind=26&code=700000000007") << 200
        << QStringList{QStringLiteral("<title>Kestrova 商城返利</title>"), QStringLiteral("<h2>珠宝首饰</h2>")}
        << QStringList{QStringLiteral("<h2>综合百货</h2>")};
    QTest::newRow("unknown mall category") << QByteArray("/malllistsoft.aspx?kind=7&code=700000000007") << 404
                                           << QStringList{} << QStringList{};
    // The query decodes to "<img src=x>". The page has to repeat it with escapes, and the raw tag
    // must appear nowhere.
    QTest::newRow("search escapes the keywords")
        << QByteArray("/search.aspx?q=%3Cimg+src%3Dx%3E&code=700000000007") << 200
        << QStringList{QStringLiteral("&lt;img src=x&gt;")} << QStringList{QStringLiteral("<img src=x>")};
    // A hit's purchase link carries the client code as every other link and action does.
    QTest::newRow("search links carry the code")
        << QByteArray("/search.aspx?q=%E4%BF%9D%E6%B8%A9%E6%9D%AF&code=700000000007") << 200
        << QStringList{QStringLiteral("<a class=\"btn\" href=\"/buy.aspx?item=802f52d613781b04583dc34a3b95e9f1"
                                      "&amp;code=700000000007\">返利购买</a>")}
        << QStringList{};
    QTest::newRow("unknown item link") << QByteArray("/buy.aspx?item=%3Cu%3E&code=700000000007") << 404
                                       << QStringList{} << QStringList{QStringLiteral("<u>")};
    // A rebate link shows the item and a form that POSTs it back; nothing is bought yet.
    QTest::newRow("item link")
        << "/buy.aspx?item=" + kUmbrellaId.toUpper() + "&code=700000000007" << 200
        << QStringList{QStringLiteral("三折晴雨伞 自动开合"), QStringLiteral("59.99 元"), QStringLiteral("7%，4.20 元"),
                       QStringLiteral("<form class=\"box\" method=\"post\" action=\"/buy.aspx\" "
                                      "enctype=\"application/x-www-form-urlencoded\">"),
                       QStringLiteral("<input type=\"hidden\" name=\"item\" value=\"9d766aed6aab73ec7a0438612e5827a4\">"),
                       QStringLiteral("<input type=\"hidden\" name=\"code\" value=\"700000000007\">"),
                       QStringLiteral("<button class=\"btn\" type=\"submit\">确认购买</button>")}
        << QStringList{QStringLiteral("购买已记录")};
    // 12 % of 198.00 is 23.76. The text for a recorded purchase must be missing, since the page
    // only offers the form.
    QTest::newRow("mall link")
        << QByteArray("/mallbuy.aspx?offer=3&code=700000000007") << 200
        << QStringList{QStringLiteral("<td>衣尚坊</td>"), QStringLiteral("<td>春秋款休闲夹克</td>"),
                       QStringLiteral("198.00 元"), QStringLiteral("12%，23.76 元"),
                       QStringLiteral("<form class=\"box\" method=\"post\" action=\"/mallbuy.aspx\""),
                       QStringLiteral("<input type=\"hidden\" name=\"offer\" value=\"3\">"),
                       QStringLiteral("<input type=\"hidden\" name=\"code\" value=\"700000000007\">"),
                       QStringLiteral("确认购买")}
        << QStringList{QStringLiteral("购买已记录")};
    QTest::newRow("unknown mall link") << QByteArray("/mallbuy.aspx?offer=999999&code=700000000007") << 404
                                       << QStringList{} << QStringList{QStringLiteral("<form")};
    QTest::newRow("no such purchase") << QByteArray("/bought.aspx?id=999999&code=700000000007") << 404
                                      << QStringList{} << QStringList{QStringLiteral("购买已记录")};
    QTest::newRow("purchase id not a number") << QByteArray("/bought.aspx?id=1x&code=700000000007") << 404
                                              << QStringList{} << QStringList{QStringLiteral("购买已记录")};
}

void TestDemoService::webPages()
{
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QStringList, contains);
    QFETCH(QStringList, absent);
    const HttpReply r = m_quick.get(target);
    QCOMPARE(r.status, status);
    // Checked for the 404 rows as well, so an error page must state its type and encoding like any
    // other page.
    QVERIFY(r.header("Content-Type").startsWith("text/html"));
    QVERIFY(r.header("Content-Type").contains("utf-8"));
    for (const QString &text : contains)
        QVERIFY2(r.text().contains(text), qPrintable(text));
    for (const QString &text : absent)
        QVERIFY2(!r.text().contains(text), qPrintable(text));
}

void TestDemoService::feedbackIsStoredAndEscaped()
{
    // Sends markup in both the name and the message, so that each is shown to be escaped when the
    // page lists them.
    const HttpReply posted = httpRequest(m_quick.port(), "/ly.aspx", "POST",
                                         "name=%3Cb%3Ebob%3C%2Fb%3E&content=%3Cscript%3Ealert(1)%3C%2Fscript%3E+%E4%BD%A0%E5%A5%BD",
                                         "application/x-www-form-urlencoded");
    QCOMPARE(posted.status, 303);
    // The form can be sent with GET too. After decoding, this message ends in & and a quotation
    // mark, which the page has to escape.
    QCOMPARE(m_quick.get("/ly.aspx?name=amy&content=%E5%A5%BD%E7%94%A8%26%22").status, 303);

    // Read after both messages were sent, so one page shows whether both were stored.
    const QString page = m_quick.get("/ly.aspx?sent=1").text();
    QVERIFY(page.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt; 你好")));
    QVERIFY(page.contains(QStringLiteral("&lt;b&gt;bob&lt;/b&gt;")));
    QVERIFY(page.contains(QStringLiteral("好用&amp;&quot;")));
    QVERIFY(!page.contains(QStringLiteral("<script>")));

    // An empty message is refused and stores nothing.
    QCOMPARE(m_quick.get("/ly.aspx?content=+++").status, 400);
}

void TestDemoService::restartKeepsAccountsAndPurchases()
{
    const QByteArray code = "800000000008";
    QCOMPARE(m_slow.action("reg&code=" + code + "&username=keeper&password=" + kPersistPassword), QStringLiteral("0"));
    QCOMPARE(m_slow.action("editmail&mail=keeper@qq.com&code=" + code), QStringLiteral("ok"));
    const QStringList offer = m_slow.action("ppgetshopinfo&urlstr=" + kItemThermos + "&code=" + code).split(QLatin1Char(','));
    QCOMPARE(offer.size(), 5);
    QCOMPARE(confirmOnPage(m_slow, targetOf(offer.at(1), m_slow.port())).status, 303);
    QCOMPARE(m_slow.mallBuy(1, code).status, 303);
    // Both lists are kept word for word and compared after the restart, so ids, times or states
    // that changed would be noticed.
    const QString paipai = m_slow.action("getlist&code=" + code + "&page=1");
    const QString mall = m_slow.action("getmalllist&code=" + code + "&page=1");
    QVERIFY(paipai.endsWith(QStringLiteral("|1")));
    QVERIFY(mall.endsWith(QStringLiteral("|1")));
    // Stopped before its files are read and opened again, so nothing is being written while the
    // test looks at them.
    QVERIFY(m_slow.stop());

    // The password is nowhere in the database files, while its salted hash is.
    const QByteArray stored = filesIn(m_dir.path());
    // The start of an Argon2id hash in its usual text form. Finding it and the mail address shows
    // that the files were really read; without that, the absence checks below would pass on empty
    // data.
    QVERIFY(stored.contains("$argon2id$"));
    QVERIFY(stored.contains("keeper@qq.com"));
    QVERIFY(!stored.contains(kPersistPassword));
    // Hex and Base64 are checked as well, since a password stored in either form would escape a
    // search for the plain text.
    QVERIFY(!stored.contains(QByteArray(kPersistPassword).toHex()));
    QVERIFY(!stored.contains(QByteArray(kPersistPassword).toBase64()));

    m_restarted = std::make_unique<DemoService>();
    // Only the database is given, so whatever comes back below was read from the file.
    QVERIFY(m_restarted->start({QStringLiteral("--db"), m_dbPath}));
    QCOMPARE(m_restarted->action("login&code=1&username=keeper&password=" + kPersistPassword),
             QStringLiteral("10|keeper@qq.com^800000000008"));
    // The name is still taken after the restart, so the check for duplicates works from the stored
    // accounts and not from memory.
    QVERIFY(m_restarted->action("reg&code=1&username=keeper&password=x") != QStringLiteral("0"));
    QCOMPARE(m_restarted->action("getlist&code=" + code + "&page=1"), paipai);
    QCOMPARE(m_restarted->action("getmalllist&code=" + code + "&page=1"), mall);
    // The catalog was seeded once and is still there.
    QCOMPARE(m_restarted->action("ppgetshopinfo&urlstr=" + kItemThermos + "&code=" + code).section(QLatin1Char(','), 2),
             QStringLiteral("69.00,12,8.28"));
}

void TestDemoService::registrationNeverSharesAClientCode()
{
    // A code that only anonymous purchases carry is the registering client's own: the
    // account takes it, and with it those purchases.
    const QByteArray shared = "520000000052";
    // Recorded before any account has this code, so it is an anonymous purchase at this point.
    QCOMPARE(m_quick.buy(kThermosId, shared).status, 303);
    QCOMPARE(m_quick.action("reg&code=" + shared + "&username=first-owner&password=one"), QStringLiteral("0"));
    // The part between "|" and "^" is empty, because the account has no payout account yet.
    QCOMPARE(m_quick.action("login&code=" + shared + "&username=first-owner&password=one"),
             QStringLiteral("10|^") + QString::fromLatin1(shared));

    // Another account registered from the same computer (same client code) gets a code of
    // its own, which its login answer carries; it does not see the first owner's purchases.
    QStringList codes{QString::fromLatin1(shared)};
    for (const QByteArray &name : {QByteArray("second-owner"), QByteArray("third-owner")}) {
        QCOMPARE(m_quick.action("reg&code=" + shared + "&username=" + name + "&password=two"), QStringLiteral("0"));
        const QString login = m_quick.action("login&code=" + shared + "&username=" + name + "&password=two");
        // The new code is chosen by the service, so the test can only check its form: 1 to 32
        // digits, and different from the codes seen before.
        const auto m = QRegularExpression(QStringLiteral("^10\\|\\^(\\d{1,32})$")).match(login);
        QVERIFY2(m.hasMatch(), qPrintable(login));
        QVERIFY2(!codes.contains(m.captured(1)), qPrintable(login));
        codes << m.captured(1);
        // An empty list under the new code shows that the first owner's purchase was neither moved
        // nor copied to it.
        QCOMPARE(m_quick.action("getlist&code=" + m.captured(1).toLatin1() + "&page=1"), QStringLiteral("0"));
    }
    QVERIFY(m_quick.action("getlist&code=" + shared + "&page=1").endsWith(QStringLiteral("|1")));
    // The first owner keeps the code.
    QCOMPARE(m_quick.action("login&code=1&username=first-owner&password=one"),
             QStringLiteral("10|^") + QString::fromLatin1(shared));
}

void TestDemoService::refusedRequestsGetOneReplyAtOnce_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");

    // Each is followed by a good request on the same connection, which must go unanswered:
    // after a refusal the connection closes.
    const QByteArray good = "GET /softconn.aspx?action=checklog HTTP/1.1\r\nHost: x\r\n\r\n";
    // These bytes go out unchanged, so the rows can contain requests that an HTTP library would
    // refuse to send.
    QTest::newRow("no request line") << "GARBAGE\r\n\r\n" + good << 400;
    QTest::newRow("no version") << "GET /softconn.aspx?action=checklog\r\n\r\n" + good << 400;
    QTest::newRow("unknown method") << "BREW /softconn.aspx HTTP/1.1\r\n\r\n" + good << 400;
    QTest::newRow("header line without a colon") << "GET / HTTP/1.1\r\nHost x\r\n\r\n" + good << 400;
    // With two lengths it is undecided where the body ends and the next request begins, so the
    // request can't be read reliably and is refused.
    QTest::newRow("two different lengths")
        << "POST /ly.aspx HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxx" + good << 400;
    // 20000 bytes in the target give 414, while the next row's 9000 in a single header line give
    // 431: the two have separate limits and replies.
    QTest::newRow("over-long target")
        << "GET /softconn.aspx?action=checklog&pad=" + QByteArray(20000, 'a') + " HTTP/1.1\r\n\r\n" + good << 414;
    QTest::newRow("over-long header line") << "GET / HTTP/1.1\r\nX-Pad: " + QByteArray(9000, 'b') + "\r\n\r\n" + good
                                           << 431;
    // The rest of the target never comes: the refusal must not wait for it.
    QTest::newRow("over-long target, unfinished")
        << "GET /softconn.aspx?action=checklog&pad=" + QByteArray(20000, 'a') << 414;
}

void TestDemoService::refusedRequestsGetOneReplyAtOnce()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    // Returns when the service closes, so these rows take little time as long as refusals do end
    // the connection.
    const RawExchange r = rawExchange(m_quick.port(), bytes);
    QCOMPARE(r.status(), status);
    // A second reply would mean that the good request after the bad one had been answered.
    QCOMPARE(r.replies(), 1);
    QVERIFY(r.closedByService);
    // Answered on sight, well before a request's 5 s are up.
    QVERIFY2(r.firstReplyMs < 4000, qPrintable(QString::number(r.firstReplyMs)));
}

void TestDemoService::slowClientsDoNotHoldUpOthers()
{
    const QByteArray code = "530000000053";
    // A list with one purchase gives the checks below something to compare, so an empty or wrong
    // answer under load is noticed.
    QCOMPARE(m_brisk.buy(kThermosId, code).status, 303);
    const QString list = m_brisk.action("getlist&code=" + code + "&page=1");
    QVERIFY(list.endsWith(QStringLiteral("|1")));

    // Eight clients send a request one byte every 4/5 of the time a request may take: each
    // byte comes well within a read time-out, but the whole request never within its time.
    const QByteArray request = "GET /softconn.aspx?action=checklog HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 8; ++i) {
        // Sockets can't be copied or moved, so the vector holds pointers to them.
        slow.push_back(std::make_unique<QTcpSocket>());
        slow.back()->connectToHost(QStringLiteral("127.0.0.1"), m_brisk.port());
        QVERIFY(slow.back()->waitForConnected(kWaitMs));
    }
    // Counts the connections still open. A socket learns of a close when its events are processed,
    // which QTest::qWait() does in the loop below.
    const auto open = [&slow] {
        return int(std::count_if(slow.begin(), slow.end(), [](const std::unique_ptr<QTcpSocket> &s) {
            return s->state() == QAbstractSocket::ConnectedState;
        }));
    };
    int sent = 0;
    // Five bytes at most, as a limit for the case that the service drops nobody. If it works, the
    // loop ends earlier because open() falls to 0.
    while (sent < 5 && open() > 0) {
        for (auto &s : slow) {
            if (s->state() == QAbstractSocket::ConnectedState) {
                s->write(request.mid(sent, 1));
                // Sends the byte now. Left in the buffer, it would go out at the next event
                // processing and upset the timing.
                s->flush();
            }
        }
        ++sent;
        // Others are answered meanwhile, not after the slow ones are dropped.
        for (int i = 0; i < 3 && open() > 0; ++i) {
            QElapsedTimer timer;
            timer.start();
            QCOMPARE(m_brisk.action("getlist&code=" + code + "&page=1"), list);
            // The answer must come in less than 3 s. A service that handled one connection at a
            // time would be held up by the eight slow ones.
            QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        }
        QElapsedTimer wait;
        wait.start();
        // 4/5 of 2000 ms is 1600 ms. The bytes go out at about 0 and 1600 ms, and the limit is
        // reached before the third is due at 3200 ms, so sent stays at 2 or below.
        while (wait.elapsed() < kBriskMs * 4 / 5 && open() > 0)
            QTest::qWait(50);
    }
    // Closed once their time was up, after the second byte; and never answered.
    QCOMPARE(open(), 0);
    QVERIFY2(sent <= 2, qPrintable(QString::number(sent)));
    for (auto &s : slow)
        QVERIFY(s->readAll().isEmpty());
    QCOMPARE(m_brisk.action("getlist&code=" + code + "&page=1"), list);
}

void TestDemoService::keptConnectionGivesEachRequestItsOwnTime_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << false;
    QTest::newRow("TLS") << true;
}

void TestDemoService::keptConnectionGivesEachRequestItsOwnTime()
{
    // A second request on a kept connection starts 3/5 of a request's time (and of the idle
    // time) after the first was answered and takes as long to arrive: within its own time,
    // though past the time that ran from the connection's start and from the end of the first.
    QFETCH(bool, tls);
    const DemoService &service = tls ? m_briskTls : m_brisk;
    // As in httpRequest(), one QSslSocket covers plain and TLS, so both rows run the same steps.
    QSslSocket socket;
    if (tls) {
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), service.port());
        QVERIFY(socket.waitForEncrypted(kWaitMs));
    } else {
        socket.connectToHost(QStringLiteral("127.0.0.1"), service.port());
        QVERIFY(socket.waitForConnected(kWaitMs));
    }
    // One reply by its Content-Length; the status, 0 when none came whole.
    const auto reply = [&socket] {
        QByteArray data;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kWaitMs) {
            data += socket.readAll();
            const int split = data.indexOf("\r\n\r\n");
            // The lower-case copy has the same length, so an offset found in it also fits data. at
            // < split makes sure the text was found in the header and not in the body.
            const int at = data.toLower().indexOf("\r\ncontent-length:");
            if (split >= 0 && at >= 0 && at < split) {
                // Searches from at + 2 to get past the line break that begins the match.
                // "\r\ncontent-length:" has 17 characters, so the value lies between at + 17 and
                // end.
                const int end = data.indexOf("\r\n", at + 2);
                const qint64 length = data.mid(at + 17, end - at - 17).trimmed().toLongLong();
                if (data.size() - split - 4 >= length)
                    return data.startsWith("HTTP/1.1 ") ? data.mid(9, 3).toInt() : 0;
            }
            if (socket.state() != QAbstractSocket::ConnectedState)
                break;
            socket.waitForReadyRead(100);
        }
        return 0;
    };
    // Lets time pass while still noticing a close, which a plain sleep would not. The wait is at
    // least 1 ms, because time may run out between the two calls and a negative value would make
    // Qt wait without limit.
    const auto idle = [&socket](int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms && socket.state() == QAbstractSocket::ConnectedState)
            socket.waitForReadyRead(int(std::max<qint64>(1, ms - timer.elapsed())));
    };
    const QByteArray request = "GET /softconn.aspx?action=checklog HTTP/1.1\r\nHost: x\r\n\r\n";
    socket.write(request);
    QCOMPARE(reply(), 200);
    // 3/5 of 2000 ms is 1200 ms. The second request starts at about 1200 ms and is complete at
    // about 2400 ms: past 2000 ms from the start of the connection, but within 1200 ms of its own
    // first byte.
    idle(kBriskMs * 3 / 5);
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    // A part of the request line, enough to start the request without completing it. The
    // connection must survive the wait after it.
    socket.write(request.left(10));
    socket.flush();
    idle(kBriskMs * 3 / 5);
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    socket.write(request.mid(10));
    QCOMPARE(reply(), 200);
}

void TestDemoService::listsAnsweredWhileRegistrationsHash()
{
    const QByteArray code = "540000000054";
    QCOMPARE(m_quick.buy(kThermosId, code).status, 303);
    const QString list = m_quick.action("getlist&code=" + code + "&page=1");
    QVERIFY(list.endsWith(QStringLiteral("|1")));

    const int registrations = 16;
    // All are connected before the first request is sent, so the registrations reach the service
    // close together.
    std::vector<std::unique_ptr<QTcpSocket>> regs;
    for (int i = 0; i < registrations; ++i) {
        regs.push_back(std::make_unique<QTcpSocket>());
        regs.back()->connectToHost(QStringLiteral("127.0.0.1"), m_quick.port());
        QVERIFY(regs.back()->waitForConnected(kWaitMs));
    }
    for (int i = 0; i < registrations; ++i) {
        // Adding 10 to i keeps the number at two digits, so the codes run from 540000000110 to
        // 540000000125 and have equal length. Names differ too, so no registration fails as a
        // duplicate.
        regs[i]->write("GET /softconn.aspx?action=reg&code=5400000001" + QByteArray::number(10 + i)
                       + "&username=hash-load-" + QByteArray::number(i)
                       + "&password=pw HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        regs[i]->flush();
    }
    // Counts the connections with a reply or a close. waitForReadyRead(0) looks for data without
    // waiting, and nothing is read here, so a connection once counted stays counted in later
    // calls.
    const auto answered = [&regs] {
        int n = 0;
        for (auto &s : regs) {
            s->waitForReadyRead(0);
            n += s->bytesAvailable() > 0 || s->state() != QAbstractSocket::ConnectedState ? 1 : 0;
        }
        return n;
    };
    // Once hashing is under way, a list waits for none of the hashes still queued.
    QElapsedTimer timer;
    timer.start();
    // Waits for the first reply, which proves that hashing has begun. Asking for the list earlier
    // could find the service still idle and prove nothing.
    while (answered() == 0 && timer.elapsed() < kWaitMs)
        QTest::qWait(5);
    QVERIFY(answered() > 0);
    QCOMPARE(m_quick.action("getlist&code=" + code + "&page=1"), list);
    const int doneWithList = answered();
    // At most 8 of 16 may be done when the list has arrived. Had the list waited behind the queued
    // hashes, the number would be close to 16.
    QVERIFY2(doneWithList <= registrations / 2, qPrintable(QString::number(doneWithList)));

    for (auto &s : regs) {
        QByteArray reply;
        // Each connection is read until the service closes it, as its request asked with
        // "Connection: close".
        while (s->state() == QAbstractSocket::ConnectedState && s->waitForReadyRead(kWaitMs))
            reply += s->readAll();
        reply += s->readAll();
        // The body of each must be "0": the registrations have to succeed in the end, not just
        // make room for the list.
        QVERIFY2(reply.startsWith("HTTP/1.1 200") && reply.endsWith("\r\n\r\n0"), reply.constData());
    }
}

void TestDemoService::earlierPasswordHashUpgradedOnLogin()
{
    // A database written by the previous version, whose one account "veteran" (password
    // "Veteran-Pass-1", code 900000000009) has a PBKDF2 hash.
    const QString fixture = QFINDTESTDATA("data/pbkdf2-accounts.db");
    QVERIFY(!fixture.isEmpty());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("demo.db"));
    // Works on a copy, since the login below rewrites the stored hash and the fixture has to stay
    // as it is for the next run.
    QVERIFY(QFile::copy(fixture, db));
    // A copy takes over the permissions of its source. If the fixture is read-only, the service
    // couldn't write the new hash without this.
    QVERIFY(QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(filesIn(dir.path()).contains("pbkdf2-sha256$600000$"));

    // The start of a hash with its settings: 65536 KiB of memory, which is 64 MiB, 2 passes and 1
    // lane. Searching for it confirms the settings as well as the method.
    const QByteArray argon2Interactive = "$argon2id$v=19$m=65536,t=2,p=1$";
    const QString welcome = QStringLiteral("10|^900000000009");
    // Held by pointer so that a second service object can take its place after the stop.
    auto service = std::make_unique<DemoService>();
    QVERIFY(service->start({QStringLiteral("--db"), db}));
    QVERIFY(!service->action("login&code=1&username=veteran&password=Veteran-Pass-2").contains(QLatin1Char('|')));
    QVERIFY(!filesIn(dir.path()).contains(argon2Interactive)); // a refused login changes nothing
    // The old hash can't be turned into the new form, because that takes the password itself. A
    // successful login is when the service has it.
    QCOMPARE(service->action("login&code=1&username=veteran&password=Veteran-Pass-1"), welcome);
    QVERIFY(filesIn(dir.path()).contains(argon2Interactive));
    QVERIFY(service->stop());

    // The new form is what a restarted service checks against.
    service = std::make_unique<DemoService>();
    // Opens the same file, so the login now depends on what the first service wrote. The wrong
    // password is tried again, as the new hash must still tell the two apart.
    QVERIFY(service->start({QStringLiteral("--db"), db}));
    QCOMPARE(service->action("login&code=1&username=veteran&password=Veteran-Pass-1"), welcome);
    QVERIFY(!service->action("login&code=1&username=veteran&password=Veteran-Pass-2").contains(QLatin1Char('|')));
    QVERIFY(service->stop());
}

void TestDemoService::payoutTakesConfirmedPurchasesOnly()
{
    const QByteArray code = "510000000051";
    const DemoService &service = m_confirming;
    const auto list = [&] { return service.action("getlist&code=" + code + "&page=1"); };
    // The last piece of the reply is the amount still withdrawable. With no requests it is the
    // whole reply.
    const auto withdrawable = [&] { return service.action("gettxlist&code=" + code).section(QLatin1Char('|'), -1); };
    const auto payouts = [&] {
        QStringList amounts;
        const QStringList rows = service.action("gettxlist&code=" + code).split(QLatin1Char('|'));
        // Stops before the last piece, which is the remaining amount and not a request. The
        // amounts come out in the order of the reply.
        for (int i = 0; i + 1 < rows.size(); ++i)
            amounts << rows.at(i).section(QLatin1Char(','), 1, 1);
        return amounts;
    };
    // The newest request as "amount,state": "0" until it is paid out, then "1".
    const auto newest = [&] {
        return service.action("gettxlist&code=" + code).section(QLatin1Char('|'), 0, 0).section(QLatin1Char(','), 1, 2);
    };

    // The thermos (rebate 8.28) was bought at the start; wait for it to be confirmed.
    QTRY_COMPARE_WITH_TIMEOUT(list(), QStringLiteral("不锈钢保温杯 500毫升,12,8.28,1|1"), kWaitMs);
    // The umbrella (rebate 4.20) bought now stays pending for a while.
    QCOMPARE(service.buy(kUmbrellaId, code).status, 303);
    QCOMPARE(withdrawable(), QStringLiteral("8.28"));
    // From the umbrella's purchase to the list check below, the steps have to be done within its
    // confirmation delay of kConfirmSeconds.
    QCOMPARE(service.action("pptixian&mail=12345678901&code=" + code), QStringLiteral("ok"));
    // The request takes 8.28 and not 12.48, so the pending 4.20 was left out and not claimed in
    // advance.
    QCOMPARE(payouts(), QStringList{QStringLiteral("8.28")});
    QCOMPARE(newest(), QStringLiteral("8.28,0"));
    QCOMPARE(withdrawable(), QStringLiteral("0"));
    // All of that happened while the umbrella was still pending.
    QCOMPARE(list(), QStringLiteral("三折晴雨伞 自动开合,7,4.20,0|不锈钢保温杯 500毫升,12,8.28,1|2"));

    // Once confirmed, the umbrella alone is withdrawable, and the next payout takes exactly it.
    QTRY_COMPARE_WITH_TIMEOUT(withdrawable(), QStringLiteral("4.20"), kWaitMs);
    QCOMPARE(service.action("pptixian&mail=12345678901&code=" + code), QStringLiteral("ok"));
    // The first request keeps its 8.28 and the second has 4.20, so neither purchase was counted
    // twice.
    QCOMPARE(payouts(), (QStringList{QStringLiteral("4.20"), QStringLiteral("8.28")})); // newest first
    QCOMPARE(newest(), QStringLiteral("4.20,0"));
    QCOMPARE(withdrawable(), QStringLiteral("0"));
    // The state changes to paid some time after the request, so it is polled, up to kWaitMs.
    QTRY_COMPARE_WITH_TIMEOUT(newest(), QStringLiteral("4.20,1"), kWaitMs);
}

void TestDemoService::servesTls()
{
    QCOMPARE(m_tls.base(), QStringLiteral("https://127.0.0.1:%1").arg(m_tls.port()));
    // The client's own transport, trusting the test authority: a purchase, then the list.
    const QString base = m_tls.base();
    const QString code = QStringLiteral("560000000056");
    // A different way in from get() and post(), which use the helper socket above: this checks
    // that the client's own class accepts the certificate and the replies.
    HttpClient client;
    const QString shop = fetchText(client, base + "/softconn.aspx?action=ppgetshopinfo&urlstr="
                                          + QString::fromLatin1(kItemThermos) + "&code=" + code);
    // The links the service hands out are https too.
    QVERIFY2(shop.contains(base + "/buy.aspx?item=802f52d613781b04583dc34a3b95e9f1&code=" + code), qPrintable(shop));
    QVERIFY(fetchText(client, base + "/buy.aspx?item=802f52d613781b04583dc34a3b95e9f1&code=" + code).contains(QStringLiteral("确认购买")));
    // Sent with the helper socket, while the lists are read with the client; both must see the
    // same purchase.
    const HttpReply confirmed = m_tls.buy(kThermosId, code.toLatin1());
    QCOMPARE(confirmed.status, 303);
    QVERIFY(fetchText(client, base + QString::fromLatin1(confirmed.header("Location"))).contains(QStringLiteral("购买已记录")));
    const QString list = fetchText(client, base + "/softconn.aspx?action=getlist&code=" + code + "&page=1");
    QVERIFY2(list.startsWith(QStringLiteral("不锈钢保温杯 500毫升,")) && list.endsWith(QStringLiteral("|1")), qPrintable(list));

    // Nothing is served in the clear on the TLS port.
    const RawExchange plain = rawExchange(m_tls.port(), "GET /softconn.aspx?action=checklog HTTP/1.1\r\nHost: x\r\n\r\n");
    // The service takes the plain request for the start of a handshake, which fails. It has to
    // close the connection without an HTTP reply, not even one that points to https.
    QVERIFY(plain.closedByService);
    QVERIFY(!plain.received.contains("HTTP/1.1"));
}

void TestDemoService::stalledTlsHandshakesAreDropped()
{
    // Clients that connect and never finish the handshake (some send nothing, some the start
    // of a record) are closed once a request's time is up, and others are answered meanwhile.
    const QString base = m_briskTls.base();
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    for (int i = 0; i < 8; ++i) {
        stalled.push_back(std::make_unique<QTcpSocket>());
        stalled.back()->connectToHost(QStringLiteral("127.0.0.1"), m_briskTls.port());
        QVERIFY(stalled.back()->waitForConnected(kWaitMs));
        // Connections 1, 3, 5 and 7 send a few bytes and the other four nothing, so both kinds of
        // stall are covered.
        if (i % 2) {
            // The length is given because the last byte is zero: without it, QByteArray would take
            // that byte for the end of the string and send four bytes.
            stalled.back()->write(QByteArray("\x16\x03\x01\x02\x00", 5));
            stalled.back()->flush();
        }
    }
    const auto open = [&stalled] {
        return int(std::count_if(stalled.begin(), stalled.end(), [](const std::unique_ptr<QTcpSocket> &s) {
            return s->state() == QAbstractSocket::ConnectedState;
        }));
    };
    HttpClient client;
    QCOMPARE(fetchText(client, base + "/softconn.aspx?action=getlist&code=570000000057&page=1"), QStringLiteral("0"));
    // None had been dropped when the answer came, so it really was given while eight handshakes
    // were hanging.
    QCOMPARE(open(), 8);
    QElapsedTimer wait;
    wait.start();
    // The service should drop them after about kBriskMs. The loop allows far more and ends as soon
    // as the last one is closed; qWait() lets the sockets notice it.
    while (wait.elapsed() < kWaitMs && open() > 0)
        QTest::qWait(50);
    QCOMPARE(open(), 0);
    // They are closed without a byte being sent to them, and the request after this shows that the
    // service still takes new TLS connections.
    for (auto &s : stalled)
        QVERIFY(s->readAll().isEmpty());
    QCOMPARE(fetchText(client, base + "/softconn.aspx?action=getlist&code=570000000057&page=1"), QStringLiteral("0"));
}

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included below it;
// without that include its meta-object code would be missing at link time.
KESTROVA_TEST_GUILESS_MAIN(TestDemoService)
#include "test_demo_service.moc"
