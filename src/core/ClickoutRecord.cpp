/*
 * Keeps click-outs in a database without making the window wait for it. Each public call packs its
 * work into a closure, queues it to one of two workers on threads of their own, and gets the
 * result back through a numbered ticket on the thread of the ClickoutRecord, where the caller's
 * callback runs. Writes and page reads share the writer, so they take effect in the order asked;
 * scans of the whole record go to the reader and have no order relative to them. Click-outs that
 * meet a lock wait in the writer's list, mirrored in a JSON file, until a later flush gets them
 * in. The destructor drains both queues before it ends the threads.
 */
#include "core/ClickoutRecord.h"

#include "base/SaveFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QThread>
#include <QTimer>
#include <QtDebug>

namespace {

constexpr int kLongestRetryMs = 30000;

// The row id is left out, because a pending click-out gets one only when the record takes it. The
// time is written in UTC to the whole second, as Qt::ISODate carries no milliseconds. The keys
// must stay the same as those FromJson reads, or a pending file left by an earlier run loses those
// fields.
QJsonObject ToJson(const Clickout &c)
{
    return QJsonObject{{QStringLiteral("openedAt"), c.openedAt.toUTC().toString(Qt::ISODate)},
                       {QStringLiteral("kind"), c.kind},
                       {QStringLiteral("address"), c.address},
                       {QStringLiteral("itemAddress"), c.itemAddress},
                       {QStringLiteral("itemName"), c.itemName},
                       {QStringLiteral("shop"), c.shop},
                       {QStringLiteral("price"), c.price},
                       {QStringLiteral("rebateRate"), c.rebateRate},
                       {QStringLiteral("rebateAmount"), c.rebateAmount},
                       {QStringLiteral("clientCode"), c.clientCode},
                       {QStringLiteral("accountName"), c.accountName},
                       {QStringLiteral("orderNumber"), c.orderNumber},
                       {QStringLiteral("amountPaid"), c.amountPaid},
                       {QStringLiteral("purchasedAt"), c.purchasedAt},
                       {QStringLiteral("notBought"), c.notBought}};
}

// A missing key or a value of another type becomes an empty string or false instead of an error,
// so a pending file that lacks a field still loads.
Clickout FromJson(const QJsonObject &o)
{
    Clickout c;
    c.openedAt = QDateTime::fromString(o.value(QStringLiteral("openedAt")).toString(), Qt::ISODate).toUTC();
    c.kind = o.value(QStringLiteral("kind")).toString();
    c.address = o.value(QStringLiteral("address")).toString();
    c.itemAddress = o.value(QStringLiteral("itemAddress")).toString();
    c.itemName = o.value(QStringLiteral("itemName")).toString();
    c.shop = o.value(QStringLiteral("shop")).toString();
    c.price = o.value(QStringLiteral("price")).toString();
    c.rebateRate = o.value(QStringLiteral("rebateRate")).toString();
    c.rebateAmount = o.value(QStringLiteral("rebateAmount")).toString();
    c.clientCode = o.value(QStringLiteral("clientCode")).toString();
    c.accountName = o.value(QStringLiteral("accountName")).toString();
    c.orderNumber = o.value(QStringLiteral("orderNumber")).toString();
    c.amountPaid = o.value(QStringLiteral("amountPaid")).toString();
    c.purchasedAt = o.value(QStringLiteral("purchasedAt")).toString();
    c.notBought = o.value(QStringLiteral("notBought")).toBool();
    return c;
}

} // namespace

// Lives on a thread of its own: the only user of its ClickoutLog (made there, as a database
// connection belongs to the thread that made it). The writer keeps what is pending; the
// reader of the whole record (for checks and exports) writes nothing.
class ClickoutWorker : public QObject
{
public:
    // Runs on the window's thread, before the worker is moved, so it opens nothing. An empty
    // `pendingChanged` is what makes a worker the reader: log() then sets up no timer and loads no
    // pending click-outs.
    ClickoutWorker(const QString &path, std::function<void(int pending, bool written)> pendingChanged)
        : m_path(path), m_pendingPath(ClickoutRecord::pendingPath(path)), m_pendingChanged(std::move(pendingChanged))
    {
    }

    // Opens the record on first use, which must happen on the worker's own thread. For the writer
    // that first call also loads the pending file and tries to write it, so whatever job comes
    // first finds the earlier click-outs already dealt with as far as the lock allows.
    ClickoutLog &log()
    {
        if (!m_log) {
            m_log = std::make_unique<ClickoutLog>(m_path, ClickoutRecord::kBusyTimeoutMs);
            if (!m_pendingChanged)
                return *m_log;
            // Made here and not in the constructor, so that the timer belongs to the worker's
            // thread and its timeouts run there, between jobs.
            m_retry = new QTimer(this);
            m_retry->setSingleShot(true);
            m_retry->setInterval(ClickoutRecord::kRetryMs);
            connect(m_retry, &QTimer::timeout, this, [this] { flushPending(); });
            // The order matters: m_log is set by now, and flushPending uses it directly without
            // going through log().
            loadPending();
            flushPending();
        }
        return *m_log;
    }

    // Ends in one of three ways: written with an id, kept as pending, or refused with an error.
    // Only the last leaves `kept` false.
    ClickoutRecord::AppendResult append(Clickout c)
    {
        ClickoutRecord::AppendResult result;
        ClickoutLog &record = log();
        // Earlier click-outs first, so the record keeps them in their order.
        flushPending();
        // The empty check comes first so that a new click-out cannot overtake older ones: with two
        // still waiting, this one is not tried but becomes the third.
        if (m_pending.isEmpty() && record.append(c)) {
            result.kept = true;
            result.id = c.id;
        } else if (!m_pending.isEmpty() || record.lastFailureBusy()) {
            m_pending.append(c);
            savePending();
            // Starts with the interval already set, so a wait that flushPending has lengthened is
            // kept. With 4000 ms reached, the next try comes 4000 ms from now.
            m_retry->start();
            result.kept = true;
            result.pending = true;
            // `false` says that the number changed but nothing reached the record, so
            // pendingWritten is not emitted.
            m_pendingChanged(int(m_pending.size()), false);
        } else {
            result.error = record.lastError();
        }
        result.movedAside = record.takeMovedAsideNotice(ClickoutLog::Place::Clickout);
        return result;
    }

    // Takes the result of a ClickoutLog call made as its argument. That call has finished before
    // the body runs, and nothing else uses this log in between, so lastError() still speaks of it.
    ClickoutRecord::WriteResult written(bool ok)
    {
        return ClickoutRecord::WriteResult{ok, ok ? QString() : log().lastError()};
    }

    // Like written(), this must directly follow the read it reports on, because the error is taken
    // from the log's last call. Callers pass the rows as the argument for that reason.
    ClickoutRecord::ReadResult read(const QList<Clickout> &rows)
    {
        ClickoutRecord::ReadResult result;
        result.rows = rows;
        result.error = log().lastError();
        result.busy = !result.error.isEmpty() && log().lastFailureBusy();
        return result;
    }

    // What is still pending stays in the pending file for the next start.
    void finish()
    {
        // m_log is null when no job ever opened the record, and m_retry is null for the reader;
        // neither has anything to flush.
        if (m_log && m_retry)
            flushPending();
        // Comes after the flush, which may have started the timer again. Both the timer and the
        // database connection have to go here, on the thread that made them, before the worker is
        // moved to another one.
        delete m_retry;
        m_retry = nullptr;
        m_log.reset();
    }

    // Writes what is pending, oldest first, as far as the record lets it.
    void flushPending()
    {
        if (m_pending.isEmpty())
            return;
        int written = 0;
        while (!m_pending.isEmpty()) {
            // A copy, because append() fills in the id. The entry leaves the list only after the
            // record has taken it, and the first failure ends the loop so that later click-outs do
            // not jump ahead.
            Clickout c = m_pending.first();
            if (!m_log->append(c))
                break;
            m_pending.removeFirst();
            ++written;
        }
        if (written > 0)
            savePending();
        // Another program's lock passes; anything else waits for the next click-out or start.
        // A lock held for long is tried less and less often, up to twice a minute.
        if (m_retry) {
            // While the lock stays, the waits run 500, 1000, 2000, 4000, 8000, 16000 and then
            // 30000 ms, since 32000 is cut to the limit. One click-out written brings the wait
            // back to 500 ms, and so does an emptied list.
            if (m_pending.isEmpty())
                m_retry->setInterval(ClickoutRecord::kRetryMs);
            else if (m_log->lastFailureBusy())
                m_retry->start(written > 0 ? ClickoutRecord::kRetryMs : qMin(m_retry->interval() * 2, kLongestRetryMs));
        }
        if (written > 0)
            m_pendingChanged(int(m_pending.size()), true);
    }

private:
    // Called once, from log(), before anything else can add to m_pending, so the rows of the
    // earlier run stand ahead of new ones.
    void loadPending()
    {
        QFile file(m_pendingPath);
        if (!file.exists())
            return;
        const bool opened = file.open(QIODevice::ReadOnly);
        // A file that cannot be opened gives a null document, which is no array, and so ends in
        // the same branch as damaged JSON.
        const QJsonDocument doc = opened ? QJsonDocument::fromJson(file.readAll()) : QJsonDocument();
        if (!doc.isArray()) {
            qWarning().noquote() << "click-out record: pending file" << QDir::toNativeSeparators(m_pendingPath)
                                 << "cannot be read; left as it is";
            m_pendingUnreadable = true;
            return;
        }
        for (const QJsonValue &v : doc.array())
            m_pending.append(FromJson(v.toObject()));
        if (!m_pending.isEmpty())
            m_pendingChanged(int(m_pending.size()), false);
    }

    void savePending()
    {
        // A file that could not be read is never overwritten: its rows would be lost.
        if (m_pendingUnreadable)
            return;
        // No file stands for nothing pending: loadPending returns early when it finds none.
        // Leaving the old file would write its click-outs a second time at the next start.
        if (m_pending.isEmpty()) {
            QFile::remove(m_pendingPath);
            return;
        }
        // The file is rewritten whole from the list each time, so it needs no merging with what it
        // held before.
        QJsonArray rows;
        for (const Clickout &c : m_pending)
            rows.append(ToJson(c));
        QDir().mkpath(QFileInfo(m_pendingPath).absolutePath());
        // Whole or not at all, and readable by its owner only from its first byte.
        const SaveResult saved = SaveFile(m_pendingPath, QJsonDocument(rows).toJson(QJsonDocument::Compact),
                                          QFile::ReadOwner | QFile::WriteOwner);
        // A failed save is only logged. The click-outs are still in m_pending and go on being
        // tried during this run.
        if (!saved.ok())
            qWarning().noquote() << "click-out record: pending file" << QDir::toNativeSeparators(m_pendingPath)
                                 << "not written:" << saved.detail;
    }

    QString m_path;
    QString m_pendingPath;
    // Called on the worker's thread, so the receiver has to pass the news on to its own. Empty for
    // the reader.
    std::function<void(int, bool)> m_pendingChanged;
    std::unique_ptr<ClickoutLog> m_log;
    // Null until log() has opened the record, and always null for the reader.
    QTimer *m_retry = nullptr;
    // Oldest first; flushPending takes from the front and append() adds at the end.
    QList<Clickout> m_pending;
    // Set by loadPending and not cleared again. While it is set, savePending neither rewrites nor
    // deletes the file.
    bool m_pendingUnreadable = false;
};

ClickoutRecord::ClickoutRecord(const QString &path, QObject *parent)
    : QObject(parent), m_path(path.isEmpty() ? ClickoutLog::defaultPath() : path)
{
    // The SQLite driver is a plugin. It is loaded here, on the window's thread, before any
    // worker opens the record: on Windows a plugin first loaded by a worker thread held the
    // program up at its exit, after that thread had ended.
    {
        const QString probe = QStringLiteral("kestrova-sqlite-load");
        // The returned handle is dropped at once, so no copy of the connection is in use when its
        // name is removed on the next line. No database is opened; adding the connection is enough
        // to load the driver.
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), probe);
        QSqlDatabase::removeDatabase(probe);
    }
    // The callback runs on the writer's thread. The queued call carries the number over to this
    // object's thread, so the m_pending counter and the signal are touched there only and need no
    // lock.
    m_worker = new ClickoutWorker(m_path, [this](int pending, bool written) {
        QMetaObject::invokeMethod(
            this,
            [this, pending, written] {
                m_pending = pending;
                if (written)
                    emit pendingWritten();
            },
            Qt::QueuedConnection);
    });
    // The whole record is read for a check on a connection of its own, so the pages of the
    // list and the click-outs do not wait behind it.
    m_reader = new ClickoutWorker(m_path, {});
    // The workers have no parent, because Qt does not move an object that has one to another
    // thread. They and the threads are therefore deleted by hand in the destructor.
    for (ClickoutWorker *worker : {m_worker, m_reader}) {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("click-out record"));
        worker->moveToThread(thread);
        thread->start();
        m_threads.append(thread);
    }
}

// Callbacks of work finished during destruction do not run: their results are posted to this
// object, and the posts go with it.
ClickoutRecord::~ClickoutRecord()
{
    QThread *const home = thread();
    for (ClickoutWorker *worker : {m_reader, m_worker}) {
        // Queued behind the jobs already asked for, so those finish first. Blocking, so the
        // database is closed before the threads are stopped. The move home has to run on the
        // worker's current thread, as Qt lets an object be pushed to another thread but not pulled
        // from it.
        QMetaObject::invokeMethod(
            worker,
            [worker, home] {
                worker->finish();
                worker->moveToThread(home);
            },
            Qt::BlockingQueuedConnection);
    }
    // quit() only asks the event loop to end; wait() has to return before the delete, since
    // destroying a running QThread aborts the program.
    for (QThread *thread : std::as_const(m_threads)) {
        thread->quit();
        thread->wait();
        delete thread;
    }
    delete m_worker;
    delete m_reader;
}

QString ClickoutRecord::pendingPath(const QString &recordPath)
{
    return recordPath + QStringLiteral(".pending");
}

// Must be called on this object's thread. The callback and its context stay behind in m_waiting
// and only the ticket number travels, so the worker's thread neither copies nor destroys anything
// of the caller's callback.
template <class Result>
void ClickoutRecord::request(ClickoutWorker *worker, std::function<Result(ClickoutWorker &)> work, QObject *context,
                             std::function<void(const Result &)> done)
{
    const quint64 ticket = ++m_tickets;
    if (done) {
        // The result travels as shared_ptr<void>, so that one map can hold the callbacks of all
        // result types. The cast back is right because the same Result is used here and in
        // make_shared below, and the pointer still destroys it as that type.
        m_waiting.insert(ticket, Waiting{QPointer<QObject>(context), [done](const std::shared_ptr<void> &result) {
                                             done(*static_cast<const Result *>(result.get()));
                                         }});
    }
    QMetaObject::invokeMethod(
        worker,
        [this, worker, work, ticket] {
            std::shared_ptr<void> result = std::make_shared<Result>(work(*worker));
            // This object outlives the thread (its destructor stops it first), so the answer
            // can always be posted to it.
            QMetaObject::invokeMethod(this, [this, ticket, result] { deliver(ticket, result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// Taking the entry out before the call lets the callback make new requests, which change
// m_waiting. A ticket without a callback yields an empty Waiting and nothing happens. A null
// context counts as one that is gone, so a callback given with it is not run.
void ClickoutRecord::deliver(quint64 ticket, const std::shared_ptr<void> &result)
{
    const Waiting waiting = m_waiting.take(ticket);
    if (waiting.done && waiting.context)
        waiting.done(result);
}

void ClickoutRecord::start()
{
    // The work lies in log(), which opens the record and flushes what was pending; the answer is
    // thrown away, as no callback is given.
    request<bool>(m_worker, [](ClickoutWorker &w) { return w.log().count() >= 0; }, nullptr, {});
}

void ClickoutRecord::append(const Clickout &clickout, QObject *context, std::function<void(const AppendResult &)> done)
{
    request<AppendResult>(
        m_worker, [clickout](ClickoutWorker &w) { return w.append(clickout); }, context, std::move(done));
}

void ClickoutRecord::setOrder(qint64 id, const QString &orderNumber, const QString &amountPaid,
                              const QString &purchasedAt, QObject *context, std::function<void(const WriteResult &)> done)
{
    // Everything is captured by value, since the caller's references may be gone when the writer
    // gets to the job.
    request<WriteResult>(
        m_worker, [=](ClickoutWorker &w) { return w.written(w.log().setOrder(id, orderNumber, amountPaid, purchasedAt)); },
        context, std::move(done));
}

void ClickoutRecord::setNotBought(qint64 id, bool notBought, QObject *context,
                                  std::function<void(const WriteResult &)> done)
{
    request<WriteResult>(
        m_worker, [=](ClickoutWorker &w) { return w.written(w.log().setNotBought(id, notBought)); }, context,
        std::move(done));
}

void ClickoutRecord::open(QObject *context, std::function<void(const ReadResult &)> done)
{
    request<ReadResult>(
        m_worker, [](ClickoutWorker &w) {
            // What is pending goes in first where it can, so the dialog shows it.
            w.log();
            // On the first use log() has already flushed; on later ones it does nothing more, so
            // this call is needed. log() must still come first, as flushPending relies on the
            // record being open.
            w.flushPending();
            const qint64 count = w.log().count();
            // Passes no rows; it is called for the error and busy state the count has just left
            // behind.
            ReadResult result = w.read({});
            // A negative count becomes 0, so it is the error that tells a failed count from an
            // empty record.
            result.count = qMax<qint64>(count, 0);
            result.movedAside = w.log().takeMovedAsideNotice(ClickoutLog::Place::Dialog);
            return result;
        },
        context, std::move(done));
}

// Runs on the writer, so a page asked for after setOrder() or setNotBought() already reflects that
// change.
void ClickoutRecord::page(const Clickout &after, int limit, QObject *context,
                          std::function<void(const ReadResult &)> done)
{
    request<ReadResult>(
        m_worker, [after, limit](ClickoutWorker &w) { return w.read(w.log().page(after, limit)); }, context,
        std::move(done));
}

// A write still queued on the other worker may or may not be in these rows. A caller that needs it
// there can ask from the callback of whenIdle().
void ClickoutRecord::all(QObject *context, std::function<void(const ReadResult &)> done)
{
    request<ReadResult>(m_reader, [](ClickoutWorker &w) { return w.read(w.log().all()); }, context, std::move(done));
}

void ClickoutRecord::needs(QObject *context, std::function<void(const CheckResult &)> done)
{
    request<CheckResult>(
        m_reader, [](ClickoutWorker &w) {
            CheckResult result;
            const QList<Clickout> rows = w.log().allForCheck();
            // On a failure the needs stay empty, which looks like a record with nothing to check;
            // the caller has to look at `error` first.
            result.error = w.log().lastError();
            if (result.error.isEmpty())
                result.needs = ClickoutReport::ListsNeeded(rows);
            return result;
        },
        context, std::move(done));
}

void ClickoutRecord::reconcile(const QHash<QString, ClickoutReport::CodeLists> &lists, const QDateTime &now,
                               QObject *context, std::function<void(const CheckResult &)> done)
{
    request<CheckResult>(
        m_reader, [lists, now](ClickoutWorker &w) {
            CheckResult result;
            const QList<Clickout> rows = w.log().allForCheck();
            result.error = w.log().lastError();
            if (!result.error.isEmpty())
                return result;
            // The states come back in the order of the rows, one for each, and the loop relies on
            // that. Rows with ids 9 and 7 and states AwaitingRebate and Rebated give 9 ->
            // AwaitingRebate and 7 -> Rebated.
            const QList<ClickoutReport::State> states = ClickoutReport::Reconcile(rows, lists, now);
            result.states.reserve(rows.size());
            for (qsizetype i = 0; i < rows.size(); ++i)
                result.states.insert(rows.at(i).id, states.at(i));
            return result;
        },
        context, std::move(done));
}

void ClickoutRecord::saveWatchSnapshot(const QString &code, const QByteArray &data, QObject *context,
                                       std::function<void(const WriteResult &)> done)
{
    // Uses the writer, so a loadWatchSnapshot() asked for afterwards reads what was saved here.
    request<WriteResult>(
        m_worker, [code, data](ClickoutWorker &w) { return w.written(w.log().saveWatchSnapshot(code, data)); },
        context, std::move(done));
}

void ClickoutRecord::loadWatchSnapshot(const QString &code, QObject *context,
                                       std::function<void(const SnapshotResult &)> done)
{
    request<SnapshotResult>(
        m_worker, [code](ClickoutWorker &w) {
            SnapshotResult result;
            // `error` is set only when the call itself fails; a code without a snapshot shows as
            // `found` false with an empty error.
            if (!w.log().loadWatchSnapshot(code, &result.data, &result.found))
                result.error = w.log().lastError();
            return result;
        },
        context, std::move(done));
}

void ClickoutRecord::possiblyMissed(const QString &code, const ClickoutReport::CodeLists &lists, const QDateTime &now,
                                    QObject *context, std::function<void(const MissedResult &)> done)
{
    request<MissedResult>(
        m_reader, [code, lists, now](ClickoutWorker &w) {
            MissedResult result;
            QList<Clickout> rows = w.log().allForCheck();
            result.error = w.log().lastError();
            if (!result.error.isEmpty())
                return result;
            // Each code's click-outs take purchases of that code's lists only, so the rows of
            // other codes change nothing here.
            rows.removeIf([&code](const Clickout &c) { return c.clientCode != code; });
            // For each row, the index in lists.mall of the purchase it took, or -1. With {-1, 2},
            // the second row took lists.mall.at(2), and that purchase's order number leads to the
            // row. The indices follow the filtered rows, so the filter has to come before the
            // matching.
            QList<qsizetype> mallMatched;
            const QList<ClickoutReport::State> states =
                ClickoutReport::Reconcile(rows, {{code, lists}}, now, &mallMatched);
            for (qsizetype i = 0; i < rows.size(); ++i) {
                // A row that took a mall purchase is Rebated or AwaitingRebate, so no row ends up
                // in both results.
                if (states.at(i) == ClickoutReport::State::PossiblyMissed)
                    result.missed.append(rows.at(i));
                if (mallMatched.at(i) >= 0)
                    result.mallOrders.insert(lists.mall.at(mallMatched.at(i)).order, rows.at(i));
            }
            return result;
        },
        context, std::move(done));
}

// Queues an empty job behind the writer's others. Their results are posted back earlier, so their
// callbacks have run before `done` does. It waits neither for the reader nor for click-outs held
// back by a lock, and `done` must not be empty, because it is called without a check.
void ClickoutRecord::whenIdle(QObject *context, std::function<void()> done)
{
    request<bool>(m_worker, [](ClickoutWorker &) { return true; }, context, [done](const bool &) { done(); });
}
