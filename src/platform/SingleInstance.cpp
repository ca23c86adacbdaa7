#include "platform/SingleInstance.h"

#include "core/LockFiles.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

#ifdef Q_OS_WIN
#include <climits>

#include <qt_windows.h>
#endif

namespace {

constexpr QByteArrayView kActivate = "activate\n";
constexpr QByteArrayView kQuit = "quit\n";
constexpr QByteArrayView kDone = "ok\n";

// Where later starts find the first: inside the user's own folder, never a shared one another
// user could take first. A socket path has a length limit (about 100 bytes); a longer folder
// uses the user's private runtime folder instead.
QString serverNameFor(const QString &folder)
{
    const QByteArray hash = QCryptographicHash::hash(QDir(folder).absolutePath().toUtf8(),
                                                     QCryptographicHash::Sha1).toHex().left(16);
#ifdef Q_OS_WIN
    return QStringLiteral("kestrova-") + QString::fromLatin1(hash);
#else
    const QString inFolder = QDir(folder).absoluteFilePath(QStringLiteral("kestrova.socket"));
    if (QFile::encodeName(inFolder).size() < 100)
        return inFolder;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(runtime).absoluteFilePath(QStringLiteral("kestrova-%1.socket").arg(QString::fromLatin1(hash)));
#endif
}

// A wait of at most `msecs` that also ends with `deadline`.
int within(QDeadlineTimer deadline, int msecs)
{
    if (deadline.isForever())
        return msecs;
    return int(qMin<qint64>(msecs, qMax<qint64>(0, deadline.remainingTime())));
}

#ifdef Q_OS_WIN
// The process that holds the lock, to wait for its very end: its program and libraries stay
// in use for a moment after it let go of the lock. None when the holder is this process.
class Holder
{
public:
    Holder() = default;
    Q_DISABLE_COPY_MOVE(Holder)
    ~Holder()
    {
        if (m_process)
            CloseHandle(m_process);
    }
    void open(const QLockFile &lock)
    {
        qint64 pid = 0;
        QString host;
        QString app;
        if (m_process || !lock.getLockInfo(&pid, &host, &app) || pid <= 0 || pid == QCoreApplication::applicationPid())
            return;
        m_process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    }
    bool endsBy(QDeadlineTimer deadline) const
    {
        return !m_process || WaitForSingleObject(m_process, DWORD(within(deadline, INT_MAX))) == WAIT_OBJECT_0;
    }

private:
    HANDLE m_process = nullptr;
};
#endif

} // namespace

SingleInstance::SingleInstance(const QString &folder, QObject *parent)
    : QObject(parent),
      m_folder(folder),
      m_serverName(serverNameFor(folder)),
      m_lock(QDir(folder).absoluteFilePath(QStringLiteral("kestrova.lock")))
{
    // A live holder's lock is never taken for stale by its age, however long it runs.
    m_lock.setStaleLockTime(0);
}

SingleInstance::Claim SingleInstance::claim()
{
    QDir().mkpath(m_folder);
    // The first start may be between taking the lock and listening: a later one tries for a
    // few seconds before it gives up on an answer.
    const QDeadlineTimer deadline(10000);
    for (;;) {
        LockFiles::RemoveStale(m_lock.fileName());
        if (m_lock.tryLock(0)) {
            // Without a socket later starts cannot reach this one; they then say so and end.
            listen();
            return Claim::First;
        }
        if (m_lock.error() != QLockFile::LockFailedError)
            return Claim::First;   // the folder cannot hold a lock: nothing to share it with either
        if (askToActivate())
            return Claim::Activated;
        if (deadline.hasExpired())
            return Claim::Unanswered;
        QThread::msleep(200);
    }
}

bool SingleInstance::listen()
{
    // Only this user may connect. A socket left by a killed run is ours to replace: the lock
    // says no other instance runs.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_serverName);
    if (!m_server.listen(m_serverName))
        return false;
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // A request is one short line; anything else is dropped unanswered.
                if (peer->bytesAvailable() > 64) {
                    peer->abort();
                    return;
                }
                if (!peer->canReadLine())
                    return;
                const QByteArray request = peer->readLine();
                if (request == kActivate.toByteArray() || request == kQuit.toByteArray()) {
                    peer->write(kDone.data(), kDone.size());
                    peer->flush();
                    if (request == kQuit.toByteArray())
                        emit quitRequested();
                    else
                        emit activationRequested();
                }
                peer->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::askToActivate()
{
#ifdef Q_OS_WIN
    // The start the buyer just made may hand the foreground to the running window.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    return ask(kActivate, QDeadlineTimer(QDeadlineTimer::Forever));
}

bool SingleInstance::ask(QByteArrayView request, QDeadlineTimer deadline)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(within(deadline, 1000)))
        return false;
    socket.write(request.data(), request.size());
    if (!socket.waitForBytesWritten(within(deadline, 1000)))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(within(deadline, 3000)))
            return false;
    }
    return socket.readLine() == kDone.toByteArray();
}

bool SingleInstance::quitRunning(int msecs)
{
    // No folder: none ever ran for it (and it is not made for asking).
    if (!QFileInfo(m_folder).isDir())
        return true;
    const QDeadlineTimer deadline(msecs);
#ifdef Q_OS_WIN
    Holder holder;
#endif
    bool asked = false;
    for (;;) {
        LockFiles::RemoveStale(m_lock.fileName());
        // The lock free: none runs (any more). Taken only to see that, and let go at once.
        if (m_lock.tryLock(0)) {
            m_lock.unlock();
#ifdef Q_OS_WIN
            return holder.endsBy(deadline);
#else
            return true;
#endif
        }
        if (m_lock.error() != QLockFile::LockFailedError)
            return true;   // the folder cannot hold a lock: no instance holds one either
#ifdef Q_OS_WIN
        holder.open(m_lock);
#endif
        // Asked again until it answers: it may be starting, between taking the lock and
        // listening. Once it has, it is only waited for.
        if (!asked)
            asked = ask(kQuit, deadline);
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
}

void SingleInstance::BringToFront(QWidget *window)
{
    // The window and every window under an open box come up first, the box last: a box does
    // not bring up the minimized window it stands on (on Windows it goes down and comes back
    // with its owner), and the box keeps the front and the keyboard.
    QList<QWidget *> order;
    const auto add = [&order](QWidget *w) {
        if (w && !order.contains(w))
            order.append(w);
    };
    if (window)
        add(window->window());
    if (QWidget *modal = QApplication::activeModalWidget()) {
        QList<QWidget *> under;
        for (QWidget *w = modal->parentWidget(); w; w = w->parentWidget()) {
            w = w->window();
            under.prepend(w);
        }
        for (QWidget *w : under)
            add(w);
        order.removeAll(modal);
        order.append(modal);
    }
    for (QWidget *target : order) {
        if (target->isMinimized())
            target->showNormal();
        target->raise();
        target->activateWindow();
    }
}
