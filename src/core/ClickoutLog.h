#pragma once
// The click-out record: every rebate address the client opens is kept, with what the buyer saw
// at that moment, in a small SQLite database of the user's own (kestrova.db, readable by the
// user only). It is the buyer's proof when a rebated purchase goes missing: the time of the
// click, the item (or the mall offer), its price and the rebate expected, and what the buyer
// adds later (the order number, the amount paid, the purchase time, "not bought").
//
// Writing it never stands in the way of a purchase, and never fails without a word: a
// damaged file is moved aside and a new record started; a record that cannot be written says
// why (notice()), and the caller tells the buyer.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

class QSqlError;
class QSqlQuery;

struct Clickout
{
    qint64 id = 0;         // the row's number in the record; 0 before it is kept
    QDateTime openedAt;    // UTC, seconds
    QString kind;          // "item", "search" or "mall"
    QString address;       // as opened: the rebate link, the search page, the mall offer
    QString itemAddress;   // the item address looked up (item)
    QString itemName;      // the item's name (item) or the offer's product (mall)
    QString shop;          // the mall's name (mall), when the listing gave it
    QString price;         // texts as the lookup or the listing showed them; empty where unknown
    QString rebateRate;
    QString rebateAmount;
    QString clientCode;
    QString accountName;   // the account signed in when the click was made; empty where not known
    // Added by the buyer for a claim; empty until then.
    QString orderNumber;
    QString amountPaid;
    QString purchasedAt;
    bool notBought = false;  // the buyer marked the click as not followed by a purchase
};

class ClickoutLog
{
public:
    // The database at `path` (created, 0600, on first use); defaultPath() when empty.
    // `busyTimeoutMs` is how long a statement waits for another program's lock before it
    // fails as busy; SQLite's driver default (5 s) when negative.
    explicit ClickoutLog(const QString &path = QString(), int busyTimeoutMs = -1);
    ~ClickoutLog();
    ClickoutLog(const ClickoutLog &) = delete;
    ClickoutLog &operator=(const ClickoutLog &) = delete;

    // $XDG_DATA_HOME/kestrova/kestrova.db on Linux; the user's local application data elsewhere.
    static QString defaultPath();

    // Appends one row in its own transaction and sets its id; false when it could not be
    // written (notice() says why).
    bool append(Clickout &clickout);

    // Every row, newest first; empty when the database cannot be read (notice() says why).
    QList<Clickout> all();
    // The number of rows; -1 when the database cannot be read.
    qint64 count();
    // Up to `limit` rows, newest first, that come after `after` in that order (from the
    // newest when `after` has no id); empty and lastError() set when it cannot be read.
    QList<Clickout> page(const Clickout &after, int limit);
    // Every row with only what the check against the service lists uses (id, time, kind,
    // item name, shop, price, client code, the not-bought mark), newest first: the whole record in
    // far less memory.
    QList<Clickout> allForCheck();

    // What the buyer adds to a row for a claim; false when it could not be written.
    bool setOrder(qint64 id, const QString &orderNumber, const QString &amountPaid, const QString &purchasedAt);
    bool setNotBought(qint64 id, bool notBought);

    // What the watch last saw of a client code's lists, kept as an opaque blob in a table of
    // its own (made when first needed, so older versions read the record as before).
    // saveWatchSnapshot replaces the code's snapshot; loadWatchSnapshot sets *found to false
    // when the code has none. Both return false when the record cannot be used.
    bool saveWatchSnapshot(const QString &code, const QByteArray &data);
    bool loadWatchSnapshot(const QString &code, QByteArray *data, bool *found);

    // Why the last write or read failed, as the buyer is told it; empty after a success.
    QString lastError() const { return m_lastError; }
    // Whether the last failure was another connection's lock (SQLite busy or locked): the
    // same write can succeed a moment later.
    bool lastFailureBusy() const { return m_busy; }

    // Where a damaged file was moved aside this run, or empty. The buyer is told once in the
    // record's dialog and once at the next click-out: each place takes the notice once.
    enum class Place { Dialog, Clickout };
    QString takeMovedAsideNotice(Place place);
    QString movedAside() const { return m_movedAside; }

    QString path() const { return m_path; }

private:
    bool open();
    bool setUp(bool allowMoveAside);
    bool moveAsideDamaged();
    bool fail(const QString &what, const QSqlError *cause = nullptr);
    bool runRowUpdate(QSqlQuery &query);
    bool makeWatchTable();
    QList<Clickout> readRows(QSqlQuery &query, bool lean);

    QString m_path;
    QString m_connection;
    QString m_movedAside;
    QString m_lastError;
    int m_busyTimeoutMs = -1;
    bool m_busy = false;
    bool m_dialogTold = false;
    bool m_clickoutTold = false;
    bool m_opened = false;
    bool m_newer = false;     // written by a newer version: left as it is, never written
    bool m_watchTable = false;  // the watch's table is known to be there on this connection
};
