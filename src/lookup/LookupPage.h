#pragma once
// The first page: an item address or search keywords go in, the service's rebate offer comes
// out, and its purchase link opens in the system browser.

#include "core/ClickoutLog.h"

#include <QWidget>

#include <memory>

class Client;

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
    void bburlClick();    // a click into the box selects its whole text

    // The main window became active: an item address on the clipboard that the box does not
    // hold yet is put in the box, with a quiet hint; nothing is sent until the user asks.
    void PickUpClipboard();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Lookup();
    void RestoreButton1();

    std::unique_ptr<Ui::LookupPage> ui;
    Client *m_client;
    Clickout m_offer;  // the offer shown, for its click-out
    QString m_pickedUp;  // the clipboard text last put in the box
};
