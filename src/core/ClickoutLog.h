#pragma once
// The click-out record: every rebate address the client opens is kept, with what the buyer saw
// at that moment, in a small SQLite database of the user's own (kestrova.db, readable by the
// user only). It is the buyer's proof when a rebated purchase goes missing: the time of the
// click, the item, its price and the rebate expected. Writing it never stands in the way of a
// purchase: a database that cannot be opened or written is reported once in the log and the
// browser opens all the same.

#include <QDateTime>
#include <QList>
#include <QString>

struct Clickout
{
    QDateTime openedAt;    // UTC, seconds
    QString kind;          // "item", "search" or "mall"
    QString address;       // as opened
    QString itemAddress;   // the item address looked up (item)
    QString itemName;      // texts as the lookup showed them, empty where there are none
    QString price;
    QString rebateRate;
    QString rebateAmount;
    QString clientCode;
};

class ClickoutLog
{
public:
    // The database at `path` (created, 0600, on first use); defaultPath() when empty.
    explicit ClickoutLog(const QString &path = QString());
    ~ClickoutLog();
    ClickoutLog(const ClickoutLog &) = delete;
    ClickoutLog &operator=(const ClickoutLog &) = delete;

    // $XDG_DATA_HOME/kestrova/kestrova.db on Linux; the user's local application data elsewhere.
    static QString defaultPath();

    // Appends one row in its own transaction; false when it could not be written.
    bool append(const Clickout &clickout);

    // Every row, newest first; empty when the database cannot be read.
    QList<Clickout> all();

    QString path() const { return m_path; }

private:
    bool open();
    void warnOnce(const QString &what);

    QString m_path;
    QString m_connection;
    bool m_opened = false;
    bool m_warned = false;
};
