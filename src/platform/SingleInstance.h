#pragma once
// One Kestrova per user: two processes would write the same settings and click-out record. The
// first start holds a lock file in the user's configuration folder and listens on a local
// socket there (a named pipe on Windows); a later start asks it to come to the front and ends.
// The installer and the uninstaller ask it there to end (kestrova --quit) before they touch
// its files. A lock left by a killed process is recognised at once.

#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

class QWidget;

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // `folder`: the user's configuration folder (created when missing).
    explicit SingleInstance(const QString &folder, QObject *parent = nullptr);

    enum class Claim {
        First,       // this process is the one instance and now answers later starts
        Activated,   // another one runs and was asked to come to the front: end this one
        Unanswered,  // another one holds the lock but does not answer: end this one
    };
    Claim claim();

    // How long quitRunning() waits by default: the running one saves and ends in well under it.
    static constexpr int kQuitWaitMs = 10000;

    // Asks the instance that runs for this folder, if any, to end as its tray's 退出 does, and
    // waits for it to be gone, at most `msecs`. True when none runs any more (at once when none
    // ran); false when one still runs (it did not answer, or did not end in time).
    bool quitRunning(int msecs = kQuitWaitMs);

    // Brings up what the buyer should see: `window`, restored when minimized, and a box or
    // dialog open over it with the windows it stands on, the box in front.
    static void BringToFront(QWidget *window);

    // Where later starts reach this one.
    QString serverName() const { return m_serverName; }

signals:
    void activationRequested();
    void quitRequested();

private:
    bool listen();
    bool askToActivate();
    // Sends one request line to the running instance; true once it answered that it acts on it.
    bool ask(QByteArrayView request, QDeadlineTimer deadline);

    QString m_folder;
    QString m_serverName;
    QLockFile m_lock;
    QLocalServer m_server;
};
