#pragma once
// The watch: while the client runs it reads the buyer's lists now and then and tells what
// changed (a new purchase, a rebate paid, a payout processed, a click-out due for a claim)
// through a WatchNotifier. Every call is asynchronous and goes behind the buyer's own calls
// (FetchPriority::Watch); the snapshot it compares with is kept in the click-out record's
// database, written on the record's thread. Nothing here ever blocks or waits.
//
// A check reads page 1 of the purchase list and of the mall list, and the other pages only
// when the list's total is not the one last seen; the payout list; and the states of the
// current code's click-outs. The first check of a code takes the baseline and tells only the
// click-outs already due for a claim.

#include "core/ListReader.h"
#include "core/WatchCheck.h"
#include "core/WatchNotice.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class Client;
class WatchNotifier;
struct FetchReply;

class Watch : public QObject
{
    Q_OBJECT
public:
    Watch(Client &client, WatchNotifier &notifier, QObject *parent = nullptr);
    ~Watch() override;

    // How soon after start() the first check runs: within 5 s, the timer's slack included.
    static constexpr int kFirstCheckMs = 4000;
    // Failed checks in a row before the bottom bar is told.
    static constexpr int kFailuresBeforeStatus = 3;

    // The status text after kFailuresBeforeStatus failed checks in a row.
    static QString unreachableText();

    // Whether the configuration lets the watch run at all (watchInterval is not 0).
    bool enabled() const;
    // Schedules the first check within kFirstCheckMs, then one every watchInterval minutes.
    // Does nothing when the watch is off.
    void start();
    // Stops the schedule; a check under way still ends.
    void stop();
    // "立即检查": a check now. False when the watch is off, a check is under way (checks
    // never overlap), or the lists may not be read now.
    bool checkNow();

    bool checking() const { return bool(m_run); }
    bool scheduled() const { return m_timer.isActive(); }
    // Milliseconds until the next scheduled check; -1 when none is.
    int msToNextCheck() const { return m_timer.isActive() ? m_timer.remainingTime() : -1; }

    // Whether the record-viewing gate would refuse the lists now (a login is required and the
    // buyer is not signed in), or there is no client code to read them for.
    bool listsRefused() const;

    // The payout account the last login gave, for `code`: named in the payout notices of that
    // code (the window tells it of every login, the one before the watch was made included).
    void setLoginAccount(const QString &code, const QString &account);

    // Every notice told this run, newest first.
    NoticeHistory &history() { return m_history; }

    enum class Outcome {
        Baseline,      // the first snapshot of this code was kept; only claims already due told
        Compared,      // compared with the last snapshot, told what changed, kept the new one
        Failed,        // a call or a reply failed; retried at the next check
        RecordFailed,  // the snapshot could not be read or kept
        Dropped,       // the client code changed during the check
    };
    Q_ENUM(Outcome)

signals:
    // A text for the window's bottom bar: unreachableText() after repeated failures, and an
    // empty text once a check gets through again.
    void statusText(const QString &text);
    // A check compared with the last one and found these lists changed (WatchCheck::ListChange
    // flags): a window showing one reads it again, so it never contradicts a notice. Sent before
    // the notices are told.
    void listsChanged(int lists);
    // A check ended.
    void checkFinished(Watch::Outcome outcome);

private:
    struct Run;

    void scheduledCheck();
    void begin();
    void onSnapshot(bool found, const QByteArray &data, const QString &error);
    void readList(ListKind kind);
    void listRead(ListKind kind, ListReader::Result read);
    // Whether the check before this one saw the list with this total.
    bool totalAsLastSeen(ListKind kind, int total) const;
    void onPayouts(const FetchReply &reply);
    void onMissed(const QList<Clickout> &missed, const QString &error);
    void save();
    void finish(Outcome outcome);
    void failed();
    void tell(const QList<WatchNotice> &notices);

    Client &m_client;
    WatchNotifier &m_notifier;
    QTimer m_timer;
    std::unique_ptr<Run> m_run;
    int m_failures = 0;
    NoticeHistory m_history;
    // The payout account the service gave with the last login, and the code it was given for:
    // a payout notice names it, never the buyer's own setting, which the service may never
    // have seen.
    QString m_loginAccount;
    QString m_loginAccountCode;
};
