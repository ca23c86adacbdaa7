#pragma once
// The click-out record as the window uses it: every write and read runs off the caller's
// thread, on two threads with a database connection each (one writes and reads pages, one
// reads the whole record for checks and exports, so neither waits behind the other), and a
// record locked by another program, a long record or a slow disk never holds up a purchase
// or a window. Calls return at once; each
// result comes back on the caller's thread, to a callback bound to a context object (dropped
// when that object is gone).
//
// A click-out that cannot be written because another program holds the record's lock is
// kept pending: in memory and, at once, in a small file beside the record (kestrova.db.pending,
// owner only), written to the record as soon as the lock is gone, and at the latest at the
// next start. Nothing the buyer clicked is lost to a lock.

#include "core/ClickoutLog.h"
#include "core/ClickoutReport.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class ClickoutWorker;
class QThread;

class ClickoutRecord : public QObject
{
    Q_OBJECT
public:
    // The record at `path`; ClickoutLog::defaultPath() when empty. Its threads start at once;
    // the database is opened by the first call (start() opens it and writes what is pending).
    explicit ClickoutRecord(const QString &path = QString(), QObject *parent = nullptr);
    // Finishes the work already asked for, tries once more to write what is pending (what is
    // still pending stays in the pending file) and stops the threads.
    ~ClickoutRecord() override;

    QString path() const { return m_path; }
    static QString pendingPath(const QString &recordPath);

    // How long a statement waits for another program's lock before the work is put off.
    static constexpr int kBusyTimeoutMs = 150;
    // How soon a pending click-out is tried again (less and less often while the lock stays).
    static constexpr int kRetryMs = 500;

    // Opens the record and writes the click-outs a previous run left pending.
    void start();

    struct AppendResult
    {
        bool kept = false;     // written, or pending and so not lost
        bool pending = false;  // not written yet: another program holds the record
        qint64 id = 0;         // the row's id once written
        QString error;         // why it could not be kept
        QString movedAside;    // the notice of a damaged record moved aside, once
    };
    void append(const Clickout &clickout, QObject *context, std::function<void(const AppendResult &)> done);

    struct WriteResult
    {
        bool ok = false;
        QString error;
    };
    void setOrder(qint64 id, const QString &orderNumber, const QString &amountPaid, const QString &purchasedAt,
                  QObject *context, std::function<void(const WriteResult &)> done);
    void setNotBought(qint64 id, bool notBought, QObject *context, std::function<void(const WriteResult &)> done);

    struct ReadResult
    {
        QList<Clickout> rows;
        qint64 count = 0;    // open(): the number of rows
        QString error;       // why it could not be read; empty after a success
        bool busy = false;   // the error is another program's lock: worth another try
        QString movedAside;  // open(): the notice of a damaged record moved aside, once
    };
    // The number of rows and the dialog's notice of a damaged record.
    void open(QObject *context, std::function<void(const ReadResult &)> done);
    // Up to `limit` rows after `after`, newest first (ClickoutLog::page).
    void page(const Clickout &after, int limit, QObject *context, std::function<void(const ReadResult &)> done);
    // Every row, newest first.
    void all(QObject *context, std::function<void(const ReadResult &)> done);

    struct CheckResult
    {
        QList<ClickoutReport::ListNeed> needs;
        QHash<qint64, ClickoutReport::State> states;  // by row id
        QString error;
    };
    // The lists a check of the whole record needs.
    void needs(QObject *context, std::function<void(const CheckResult &)> done);
    // The state of every row against `lists` (ClickoutReport::Reconcile over the whole record).
    void reconcile(const QHash<QString, ClickoutReport::CodeLists> &lists, const QDateTime &now, QObject *context,
                   std::function<void(const CheckResult &)> done);

    // The watch's snapshot of a client code's lists (ClickoutLog::saveWatchSnapshot), written
    // and read on the writer's thread, in the order asked.
    void saveWatchSnapshot(const QString &code, const QByteArray &data, QObject *context,
                           std::function<void(const WriteResult &)> done);
    struct SnapshotResult
    {
        bool found = false;  // the code has a snapshot
        QByteArray data;
        QString error;       // why it could not be read; empty after a success
    };
    void loadWatchSnapshot(const QString &code, QObject *context, std::function<void(const SnapshotResult &)> done);

    struct MissedResult
    {
        QList<Clickout> missed;  // lean rows (ClickoutLog::allForCheck), newest first
        // The mall purchases a click-out of the code took, by order number: the click-out.
        QHash<QString, Clickout> mallOrders;
        QString error;
    };
    // The click-outs of `code` that are "可能漏单" against `lists` (the lists of that code):
    // the same matching as reconcile(), over that code's rows only.
    void possiblyMissed(const QString &code, const ClickoutReport::CodeLists &lists, const QDateTime &now,
                        QObject *context, std::function<void(const MissedResult &)> done);

    // Runs `done` once every write and page read asked for before it has been worked through.
    void whenIdle(QObject *context, std::function<void()> done);

    // Click-outs waiting for the record's lock (as of the last result that came back).
    int pendingCount() const { return m_pending; }

signals:
    // A pending click-out has been written to the record.
    void pendingWritten();

private:
    template <class Result>
    void request(ClickoutWorker *worker, std::function<Result(ClickoutWorker &)> work, QObject *context,
                 std::function<void(const Result &)> done);
    void deliver(quint64 ticket, const std::shared_ptr<void> &result);

    struct Waiting
    {
        QPointer<QObject> context;
        std::function<void(const std::shared_ptr<void> &)> done;
    };

    QString m_path;
    QList<QThread *> m_threads;
    ClickoutWorker *m_worker;  // writes, and reads pages
    ClickoutWorker *m_reader;  // reads the whole record
    QHash<quint64, Waiting> m_waiting;
    quint64 m_tickets = 0;
    int m_pending = 0;
};
