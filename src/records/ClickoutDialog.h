#pragma once
// "我的购买记录": every rebate address the client opened, newest first, checked against the
// purchases the service lists for the client code each was made with. The buyer can add the
// order to a row, mark a row as not bought, copy a claim for a missing rebate and export the
// record.
//
// The dialog never waits on the record: the rows are read on the record's own thread a page
// at a time as the buyer scrolls to them, and the check of the whole record against the
// service's lists (ClickoutCheck) is worked out there too. The check is the program's
// (Client::clickoutCheck()): until this dialog's own check has found them, the rows show the
// states of the last complete check, marked with its time; rows made since are "未核对".

#include "core/ClickoutCheck.h"
#include "core/ClickoutLog.h"
#include "core/ClickoutRecord.h"
#include "core/ClickoutReport.h"

#include <QDialog>
#include <QHash>
#include <QList>

#include <memory>

class Client;
class ClickoutListModel;
class QTreeView;

namespace Ui {
class ClickoutDialog;
}

class ClickoutDialog : public QDialog
{
    Q_OBJECT
public:
    ClickoutDialog(Client *client, QWidget *parent);
    ~ClickoutDialog() override;

    // Starts reading every page of the lists the rows need, one request at a time, with
    // progress and a cancel, and marks each row when all are read. Runs once, shortly after
    // the dialog shows its first rows; 取消 and closing the dialog start no further request.
    void Reconcile();
    void CopyClaim();      // "复制申请信息"
    void EditOrder();      // "填写订单…"
    void ToggleNotBought();  // "标记为未购买" / "取消未购买标记"
    void ExportRecord();   // "导出…"
    // Nothing of the record shown any more, and nothing read into the dialog from now on: the
    // records are behind the login and the buyer has logged out. The check stops; opened again
    // (through the login), the dialog reads the record anew.
    void Empty();
    bool isEmptied() const { return m_emptied; }

    // The rows read so far, newest first; more are read as the list is scrolled to its end.
    QTreeView *list() const;
    const QList<ClickoutReport::State> &states() const { return m_states; }
    // True once the check has ended (reconciled() has been sent).
    bool reconcileEnded() const { return m_checkPhase == CheckPhase::Ended; }
    // True once the record has been opened and its first rows shown, or it could not be read
    // (recordOpened() has been sent).
    bool isRecordOpened() const { return m_opened; }
    // The rows in the record, as counted when the dialog opened (and found at its end).
    qint64 recordRows() const { return m_total; }

    // The rows read at a time as the list is scrolled.
    static constexpr int kPageRows = 200;

signals:
    // The check against the service has ended, whatever its outcome.
    void reconciled();
    // The record has been opened and its first rows are shown (or it could not be read).
    void recordOpened();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void openRecord();
    void exportRows(const QList<Clickout> &rows, const QHash<qint64, ClickoutReport::State> &states);
    void fetchPage();
    void fetchIfScrolledToEnd();
    void addRows(const QList<Clickout> &rows);
    void startCheck();
    void checkEnded(ClickoutCheck::Outcome outcome, const QString &text, const QString &error);
    void endCheck();
    // A row's state as shown, and whether it is one the last complete check left (`kept`,
    // marked with its time, until this dialog's check has found the states again).
    ClickoutReport::State stateOf(const Clickout &c, bool *kept = nullptr) const;
    // `text` (what stopped the check) with the time of the last complete check, if any.
    QString withLastCheck(const QString &text) const;
    void showNotice(const QString &error);
    void showRow(int row);
    void showStates();
    void updateButtons();
    void cancel();
    int currentRow() const;
    int rowOf(qint64 id) const;

    std::unique_ptr<Ui::ClickoutDialog> ui;
    Client *m_client;
    ClickoutRecord *m_record;
    ClickoutCheck *m_check;  // against the service's lists; the program's, outlives the dialog
    ClickoutListModel *m_model;  // the list's rows: m_clickouts with m_states
    QList<Clickout> m_clickouts;           // the rows read so far
    QList<ClickoutReport::State> m_states;  // theirs
    QList<bool> m_kept;                     // whether each is a state the last check left
    QString m_movedAside;  // the notice of a damaged record moved aside
    qint64 m_total = 0;
    bool m_opened = false;
    bool m_fetching = false;
    bool m_writing = false;    // a change of a row is being written
    bool m_exporting = false;  // the whole record is being read for an export
    bool m_fresh = false;  // this dialog's last check found the states shown
    bool m_emptied = false;  // Empty() has cleared it
    enum class CheckPhase
    {
        NotStarted,  // waits for the dialog to show its first rows
        Running,     // started (or about to), not stopped
        Stopping,    // 取消 or closed: said at once, ends when the check does
        Ended,       // reconciled() has been sent; 重新核对 runs it again
    };
    CheckPhase m_checkPhase = CheckPhase::NotStarted;
};
