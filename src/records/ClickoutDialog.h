#pragma once
// "我的购买记录": every rebate address the client opened, newest first, checked against the
// purchases the service credited, with a claim text to copy for a missing rebate and the whole
// record as CSV.

#include "core/ClickoutLog.h"
#include "core/ClickoutReport.h"

#include <QDialog>
#include <QList>
#include <QSet>

class Client;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

class ClickoutDialog : public QDialog
{
    Q_OBJECT
public:
    ClickoutDialog(Client *client, QWidget *parent);

    // Loads the purchase list pages (at most 10, one at a time, with progress and a cancel)
    // and marks each item click-out. Runs once, shortly after the dialog shows.
    void Reconcile();
    void CopyClaim();   // "复制申请信息"
    void ExportCsv();   // "导出CSV"

    QTreeWidget *list() const { return m_list; }
    // True once the check has ended (reconciled() has been sent).
    bool reconcileEnded() const { return m_ended; }

signals:
    // The check against the service has ended, whatever its outcome.
    void reconciled();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showStates();
    QList<QStringList> rows() const;

    Client *m_client;
    QList<Clickout> m_clickouts;
    QList<ClickoutReport::State> m_states;
    bool m_checked = false;
    bool m_started = false;
    bool m_cancelled = false;
    bool m_ended = false;
    QTreeWidget *m_list;
    QLabel *m_progressText;
    QProgressBar *m_progress;
    QPushButton *m_cancel;
    QPushButton *m_copy;
    QPushButton *m_export;
};
