#pragma once
// What the watch tells the buyer, and where it goes: the desktop's notification service, a tray
// balloon, or the window's bottom bar. The core only knows this interface; the platform layer
// implements it.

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
