#pragma once
// What the watch tells the buyer, and where it goes: the desktop's notification service, a tray
// balloon, or the window's bottom bar. The core only knows this interface; the platform layer
// implements it.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

struct WatchNotice
{
    // One notice per kind per check. The kind also says where a click on it leads:
    // NewPurchase and Rebated to the purchase list, PayoutProcessed to the payout page,
    // ClaimDue to "我的购买记录".
    enum class Kind { NewPurchase, Rebated, PayoutProcessed, ClaimDue };
    Kind kind = Kind::NewPurchase;
    QString text;  // the whole message, in Chinese
};

class WatchNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~WatchNotifier() override = default;

    // Shows the notice; never blocks, never fails the caller (falls back to the bar).
    virtual void notify(const WatchNotice &notice) = 0;

signals:
    // The buyer clicked a notice of this kind.
    void activated(WatchNotice::Kind kind);
    // A text for the window's bottom bar: a notice no notification service took.
    void fallbackText(const QString &text);
};

// The notices the watch told this run, newest first, the last kKept of them: the "最近通知"
// list. Kept in memory only: every notice is told again from the lists the service keeps, and
// the record of what was seen (the watch's snapshot) is already on disk; a second file would
// only hold the buyer's item names and amounts once more.
class NoticeHistory : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    static constexpr int kKept = 100;

    struct Entry
    {
        QDateTime at;  // local time it was told
        WatchNotice notice;
    };

    void add(const WatchNotice &notice, const QDateTime &at = QDateTime::currentDateTime());
    // Newest first.
    const QList<Entry> &entries() const { return m_entries; }

signals:
    void added();

private:
    QList<Entry> m_entries;
};
