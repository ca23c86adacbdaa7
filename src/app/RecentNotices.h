#pragma once
// "最近通知": the notices the watch told this run, newest first, each with its time. A row
// opened (Enter or a double click) leads where its notice leads. One window, not modal: it
// follows the watch while it is open.

#include "core/WatchNotice.h"

#include <QDialog>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

class RecentNotices : public QDialog
{
    Q_OBJECT
public:
    RecentNotices(NoticeHistory &history, QWidget *parent = nullptr);

    // How a row gives the time a notice was told.
    static QString TimeText(const QDateTime &at);

signals:
    // A row was opened: the kind of its notice.
    void opened(WatchNotice::Kind kind);

private:
    void fill();
    void open(QTreeWidgetItem *item);

    NoticeHistory &m_history;
    QTreeWidget *m_list;
    QLabel *m_empty;
};
