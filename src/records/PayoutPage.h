#pragma once
// The third page: earlier payout requests (exported from the list's context menu) and the
// withdrawable amount, the payout request to the buyer's Tenpay account, and the change of
// that account.

#include <QDateTime>
#include <QWidget>

#include <memory>

class Client;
class FetchHandle;
struct FetchReply;
class ListLoad;
class RecordListModel;

// Whether a payout request may go to `account`: a QQ number (5 to 11 digits, not starting with
// 0; an 11-digit mobile number is one), or any text with "@", such as a mail address.
bool IsPayoutAccount(const QString &account);

namespace Ui {
class PayoutPage;
}

class PayoutPage : public QWidget
{
    Q_OBJECT
public:
    explicit PayoutPage(Client *client, QWidget *parent = nullptr);
    ~PayoutPage() override;

    // Start fetching the payout list and the withdrawable amount, the amount reading "正在读取…"
    // until the answer is in. A failed request shows the network-failure box and says the
    // amount could not be read; a malformed record shows the standard error box after the
    // loading panel is hidden, the amount text left as it was before the load.
    void LoadWithdrawalList();
    // The text of the account box Edit2 (alipay follows it when the box loses the focus).
    void SetAccountText(const QString &text);

    // A moment as the payout list shows it, in the service's own form "yyyy-MM-dd HH:mm:ss"
    // (the same in every locale), so the row a request adds reads as the service's rows do.
    static QString RequestTimeText(const QDateTime &when);

    // The list, the amount and the load as before the first load, so that the next showing
    // loads them again; a payout request still waiting changes neither when it ends. For a
    // logout with the records behind the login (Client::signedOut).
    void EmptyList();

    void btnrefresh2Click();
    void Button2Click();
    void Button4Click();
    void Edit2Exit();

    RecordListModel *model() const { return m_model; }

    // Whether the payout list has loaded this run (a failed first load is tried again when
    // the page is shown next).
    bool loaded() const { return m_loaded; }
    // The withdrawable amount as the last list gave it ("0" once a payout is requested);
    // empty before.
    const QString &withdrawable() const { return m_withdrawable; }
    void setWithdrawable(const QString &amount) { m_withdrawable = amount; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class ButtonBusy;
    // A loaded list into the view and the amount; throws AppError on a malformed record, the
    // amount text put back to `before`.
    void showList(const QString &reply, const QString &before);
    // The payout request for `amount` has ended; `loadBefore` is the list load that was current
    // when it was asked for.
    void payoutRequested(const FetchReply &reply, const QString &amount, const FetchHandle &loadBefore, int emptiedBefore);
    void enableButton4();

    std::unique_ptr<Ui::PayoutPage> ui;
    Client *m_client;
    RecordListModel *m_model;
    std::unique_ptr<ListLoad> m_load;
    ButtonBusy *m_button4Busy = nullptr;
    bool m_loaded = false;
    QString m_withdrawable;
    QString m_amountBeforeLoad;  // the amount's text before the first load
    int m_emptied = 0;  // how often EmptyList has run
};
