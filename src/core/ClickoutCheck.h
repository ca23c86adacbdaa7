#pragma once
// The check of the whole click-out record against the service's purchase lists, as
// "我的购买记录" runs it: the record says which lists its rows need (on its own thread), each
// of them is read to its end, one request at a time, within ListReader's budget of pages, and
// the record works out every row's state against what was read. A cancel starts no further
// request: a list being read stops there, the page on the wire dropped, and a step on the
// record's thread ends the check when it comes back.

#include "core/ClickoutRecord.h"
#include "core/ClickoutReport.h"
#include "core/ListReader.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class HttpClient;

class ClickoutCheck : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        Checked,       // every row has its state (states(), lists())
        RecordFailed,  // the record could not be read; `error` says why
        ListFailed,    // a list could not be read (a failed request or a malformed reply)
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

    // Starts a check of the whole record against the lists of the service at `base`; does
    // nothing while one runs.
    void start(const QString &base);
    // Stops the check that runs: finished(Cancelled) comes at once when a list is being read,
    // otherwise when the record's step comes back. False when there was nothing to stop.
    bool cancel();
    Phase phase() const { return m_phase; }
    bool isRunning() const { return m_phase != Phase::Idle; }

    // What the last check that ended Checked read, and every row's state, by id, against it.
    const QHash<QString, ClickoutReport::CodeLists> &lists() const { return m_lists; }
    const QHash<qint64, ClickoutReport::State> &states() const { return m_states; }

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
    Phase m_phase = Phase::Idle;
    ListHandle m_reading;  // the list being read
    QHash<QString, ClickoutReport::CodeLists> m_lists;
    QHash<qint64, ClickoutReport::State> m_states;
};
