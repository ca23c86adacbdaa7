#pragma once
// "我的购买记录": every rebate address the client opened, newest first, checked against the
// purchases the service lists for the client code each was made with. The buyer can add the
// order to a row, mark a row as not bought, copy a claim for a missing rebate and export the
// record.

#include "core/ClickoutLog.h"
#include "core/ClickoutReport.h"

#include <QDialog>
#include <QHash>
#include <QList>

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

    // Reads every page of the lists the rows need, one request at a time, with progress and a
    // cancel, and marks each row. Runs once, shortly after the dialog shows.
    void Reconcile();
    void CopyClaim();      // "复制申请信息"
    void EditOrder();      // "填写订单…"
    void ToggleNotBought();  // "标记为未购买" / "取消未购买标记"
    void ExportRecord();   // "导出…"

    QTreeWidget *list() const { return m_list; }
    const QList<ClickoutReport::State> &states() const { return m_states; }
    // True once the check has ended (reconciled() has been sent).
    bool reconcileEnded() const { return m_ended; }

    // The most pages read of one list; a longer list is checked as far as this.
    static constexpr int kMaxPages = 500;

signals:
    // The check against the service has ended, whatever its outcome.
    void reconciled();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void showRow(int row);
    void showStates();
    void updateButtons();
    void cancel();
    int currentRow() const;

    Client *m_client;
    QList<Clickout> m_clickouts;
    QList<ClickoutReport::State> m_states;
    QHash<QString, ClickoutReport::CodeLists> m_lists;  // what the last check read
    bool m_checked = false;
    bool m_started = false;
    bool m_cancelled = false;
    bool m_ended = false;
    QTreeWidget *m_list;
    QLabel *m_notice;
    QLabel *m_hint;
    QLabel *m_progressText;
    QProgressBar *m_progress;
    QPushButton *m_cancel;
    QPushButton *m_recheck;
    QPushButton *m_order;
    QPushButton *m_notBought;
    QPushButton *m_copy;
    QPushButton *m_export;
};
