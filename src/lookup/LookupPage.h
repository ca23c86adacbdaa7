#pragma once
// The first page: an item address or search keywords go in, the service's rebate offer comes
// out, and its purchase link opens in the system browser.

#include "core/ClickoutLog.h"

#include "service/HttpClient.h"

#include <QWidget>

#include <memory>

class Client;
class QTimer;
class ClipboardReader;
struct FetchReply;

// Whether clipboard text is an item address of the marketplace, the kind the lookup handles:
// http or https, an item host (auction1.paipai.com, item.paipai.com, ...) and one path segment
// that is the item id. Never an address on the service's own host (its rebate links and search
// pages) and never any other site.
bool IsMarketplaceItemAddress(const QString &text, const QString &serviceBase);

namespace Ui {
class LookupPage;
}

class LookupPage : public QWidget
{
    Q_OBJECT
public:
    explicit LookupPage(Client *client, QWidget *parent = nullptr);
    ~LookupPage() override;

    void Button1Click();  // "看看能省多少钱": look the item up or search
    void Button3Click();  // "点击使用返款链接购买": open the stored rebate link
    void bburlClick();
    // The keyboard goes to the address box.
    void FocusAddressBox();    // a click into the box selects its whole text

    // The main window became active: the clipboard's text is asked for, if it changed since it
    // was last read, and the call returns at once (true when a read is under way). When the
    // text arrives, a marketplace item address that the box does not hold yet is put in the
    // box, with a quiet hint; nothing is sent until the user asks. Only an empty box, or one
    // still holding what the page itself put there, is filled; Ctrl+Z in the box brings back
    // what it held before. Never during a lookup.
    bool PickUpClipboard();
    // The page's clipboard reader, made at the first pickup (a program that never picks up
    // never opens a connection or a thread for it).
    ClipboardReader *clipboardReader();

    // The purchase link of the offer shown ("点击使用返款链接购买" opens it); empty without one.
    const QString &rebateLink() const { return m_rebateLink; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Lookup();
    // The rest of the lookup once the service has answered for the box's text `sent`.
    void LookupAnswered(const QString &sent, const FetchReply &answer);
    void RestoreButton1();
    // Empties the offer panel and disables the purchase button: the offer no longer belongs
    // to what the box shows.
    void ClearOffer();
    // A text read from the clipboard, put in the box by the pickup's rule.
    void TakeClipboardText(const QString &text);

    // Esc during a lookup: the call is cancelled and the page is as before it.
    void CancelLookup();
    // The button says whether the lookup still waits behind another call.
    void ShowLookupProgress();

    std::unique_ptr<Ui::LookupPage> ui;
    FetchHandle m_lookup;  // the lookup's call, while it runs
    QString m_lookupCaption;  // the button's text once the call is on the wire
    QTimer *m_queueCheck = nullptr;
    // The page before the lookup, put back when it is cancelled.
    struct Before
    {
        Clickout offer;
        QString rebateLink, offerFor, placed, status, opened;
        bool offerShown = false;
        bool buyable = false;
        QStringList labels;
    } m_before;
    Client *m_client;
    ClipboardReader *m_clipboard = nullptr;
    Clickout m_offer;  // the offer shown, for its click-out
    QString m_rebateLink;
    QString m_opened;  // the rebate link last opened, whose record warning the status line shows
    bool m_offerShown = false;  // the panel holds (part of) an offer, for the text m_offerFor
    QString m_offerFor;
    QString m_pickedUp;  // the clipboard text last put in the box
    QString m_placed;  // the text the page last put in the box: picked up or looked up
};
