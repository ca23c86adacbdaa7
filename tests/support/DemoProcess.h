#pragma once
// The demo service as a child process on a free loopback port with an in-memory database, for
// the tests, benchmarks and tools that need a real service answering. Header-only, so that
// programs built without the test support (benchmarks) can use it too.

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class DemoProcess
{
public:
    DemoProcess() = default;
    DemoProcess(const DemoProcess &) = delete;
    DemoProcess &operator=(const DemoProcess &) = delete;
    ~DemoProcess() { stop(); }

    // Starts `program` with `extra` arguments and waits until it listens. Returns its base
    // address ("http://127.0.0.1:PORT"), empty when it did not come up in time.
    QString start(const QString &program, const QStringList &extra = {})
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(program, QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"),
                                             QStringLiteral(":memory:")} + extra);
        if (!m_process.waitForStarted())
            return QString();
        const QRegularExpression ready(QStringLiteral("listening on (http://\\S+)"));
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            const auto m = ready.match(QString::fromUtf8(out));
            if (m.hasMatch())
                return m_base = m.captured(1);
            if (!m_process.waitForReadyRead(500) && m_process.state() == QProcess::NotRunning)
                break;
            out += m_process.readAllStandardOutput();
        }
        return QString();
    }

    QString base() const { return m_base; }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
    QString m_base;
};
