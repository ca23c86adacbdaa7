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

    // Starts `program` with `extra` arguments (a later "--db" replaces the memory database)
    // and waits until it listens. Returns its base address ("http://127.0.0.1:PORT", or
    // "https://…" when it serves TLS), empty when it did not come up in time.
    QString start(const QString &program, const QStringList &extra = {})
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(program, QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"),
                                             QStringLiteral(":memory:")} + extra);
        if (!m_process.waitForStarted())
            return QString();
        const QRegularExpression ready(QStringLiteral("listening on (https?://127\\.0\\.0\\.1:(\\d+))"));
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            const auto m = ready.match(QString::fromUtf8(out));
            if (m.hasMatch()) {
                m_port = quint16(m.captured(2).toUInt());
                return m_base = m.captured(1);
            }
            if (!m_process.waitForReadyRead(500) && m_process.state() == QProcess::NotRunning)
                break;
            out += m_process.readAllStandardOutput();
        }
        return QString();
    }

    QString base() const { return m_base; }
    quint16 port() const { return m_port; }
    bool running() const { return m_process.state() == QProcess::Running; }

    // Ends it with SIGTERM (killed when it does not end in 20 s). True when it was running and
    // ended by itself with exit code 0.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return false;
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished();
            return false;
        }
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    QString m_base;
    quint16 m_port = 0;
};
