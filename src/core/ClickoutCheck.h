#pragma once
// The check of the whole click-out record against the service's purchase lists, as
// "我的购买记录" runs it: the record says which lists its rows need (on its own thread), each
// of them is read to its end, one request at a time, within ListReader's budget of pages, and
// the record works out every row's state against what was read. A cancel starts no further
// request: a list being read stops there, the page on the wire dropped, and a step on the
// record's thread ends the check when it comes back.
//
// The program keeps one check for the run (Client::clickoutCheck()): what the last complete
// check found stays shown, marked with its time, when a later one fails or is stopped.

#include "core/ClickoutRecord.h"
#include "core/ClickoutReport.h"
#include "core/ListReader.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class HttpClient;

class ClickoutCheck : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        Checked,       // every row has its state (states(), lists())
        RecordFailed,  // the record could not be read; `error` says why
        ListFailed,    // a request for a page of a list failed
        ListUnreadable,  // a page of a list came back but could not be read; `text` names it
        Cancelled,     // cancel() stopped it
        Error,         // a step ended in an exception; `error` is its message
    };
    Q_ENUM(Outcome)

    enum class Phase
    {
        Idle,      // no check runs
        Asking,    // the record works out which lists its rows need
        Reading,   // a list is being read
        Matching,  // the record works out every row's state against what was read
        Stopping,  // cancelled while the record works: ends when its step comes back
    };
    Q_ENUM(Phase)

    ClickoutCheck(HttpClient &http, ClickoutRecord &record, QObject *parent = nullptr);

    // Starts a check of the whole record against the lists of the service at `base`, whose
    // purchase times are in `serviceZone`; does nothing while one runs. One asked while a
    // stopped check waits for the record's step starts from the beginning when that step comes
    // back (the stopped one sends nothing).
    void start(const QString &base, const QTimeZone &serviceZone = AppConfig::defaultServiceTimeZone());
    // Stops the check that runs: finished(Cancelled) comes at once when a list is being read,
    // otherwise when the record's step comes back. False when there was nothing to stop.
    bool cancel();
    Phase phase() const { return m_phase; }
    bool isRunning() const { return m_phase != Phase::Idle; }

    // What the last check that ended Checked read, and every row's state, by id, against it;
    // a check that fails or is stopped leaves them as they are.
    const QHash<QString, ClickoutReport::CodeLists> &lists() const { return m_lists; }
    const QHash<qint64, ClickoutReport::State> &states() const { return m_states; }
    // When that check ended (UTC); not valid before the first.
    QDateTime checkedAt() const { return m_checkedAt; }
    // How far that check read: the pages read of all its lists, and the pages they have (more
    // than were read where a list was cut at ListReader::kMaxPages).
    int pagesRead() const { return m_pagesRead; }
    int pagesListed() const { return m_pagesListed; }
    // The state that check gave `clickout`, or none for a row it did not see (made since) and
    // for one marked or unmarked "未购买" since: the record's own state is that row's.
    std::optional<ClickoutReport::State> keptState(const Clickout &clickout) const;
    // The states worked out again against lists() after a row's mark changed, for the check
    // that ended at `checkedAt` (ignored once another has ended); rows it did not see stay
    // unchecked.
    void restate(const QDateTime &checkedAt, const QHash<qint64, ClickoutReport::State> &states);
    // "上次核对：" and that check's local time to the minute, or empty before the first.
    QString checkedAtText() const;

    // What the dialog says at once when the buyer stops the check.
    static QString cancelledText();

signals:
    // Before each page of a list: `done` of `total` pages (the bar's value and range) and
    // the text that names the list and the page.
    void progress(int done, int total, const QString &text);
    // The check has ended; `text` is what the dialog says of it (empty for Cancelled and
    // Error), `error` the record's error or the exception's message.
    void finished(ClickoutCheck::Outcome outcome, const QString &text, const QString &error);

private:
    struct Reading;
    // Ends the check when a step on the record's thread comes back to a cancel or an error.
    bool endedByRecordStep(const ClickoutRecord::CheckResult &result);
    void ask();
    void readLists(const ClickoutRecord::CheckResult &need);
    void readNextList(const std::shared_ptr<Reading> &reading);
    void listRead(const std::shared_ptr<Reading> &reading, ListReader::Result read);
    void reconcileRead(const std::shared_ptr<Reading> &reading);
    void finish(Outcome outcome, const QString &text = QString(), const QString &error = QString());
    template <class F>
    void guarded(F &&step);

    HttpClient &m_http;
    ClickoutRecord &m_record;
    QString m_base;
    QTimeZone m_serviceZone;
    Phase m_phase = Phase::Idle;
    bool m_restart = false;  // start() came while stopping: begin again when the step is back
    ListHandle m_reading;  // the list being read
    QHash<QString, ClickoutReport::CodeLists> m_lists;
    QHash<qint64, ClickoutReport::State> m_states;
    QDateTime m_checkedAt;
    int m_pagesRead = 0;
    int m_pagesListed = 0;
};
