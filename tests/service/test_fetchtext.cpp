#include "ScriptedServer.h"
#include "service/HttpClient.h"

#include <QtTest>

class TestFetchText : public QObject
{
    Q_OBJECT
private slots:
    void smoke()
    {
        ScriptedServer server;
        server.addReply(ScriptedServer::okReply("\xE4\xB8\xAD"));
        HttpClient client;
        const QString text = client.FetchText(server.base() + "/softconn.aspx?action=checklog");
        QCOMPARE(text, QString::fromUtf8("中"));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().at(0),
                 QByteArray("GET /softconn.aspx?action=checklog HTTP/1.1\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\n"
                            "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n"
                            "Accept: text/html, */*\r\n"
                            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestFetchText)
#include "test_fetchtext.moc"
