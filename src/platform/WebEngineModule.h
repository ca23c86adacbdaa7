#pragma once
// The interface of the web-engine module: the embedded browser of the mall page lives in a
// plugin of its own (kestrova_webengine), loaded with QPluginLoader the first time the page
// shows a listing. The program itself links no Qt WebEngine, Quick or QML library, so a buyer
// who never opens the mall page never loads them.
//
// The module knows nothing of the program: what it needs from it (opening a link in the system
// browser) is handed in.

#include <QString>
#include <QStringList>
#include <QtPlugin>

#include <functional>

class QWidget;

// A link the user followed in the view: clicked in the page (the view went there), or asked to
// open in a new window or from the context menu (`external`: the program opens it in the
// system browser, the view stays).
struct WebLink
{
    QString address;    // where the link leads
    QString from;       // the page it was on
    // What the page says of the offer behind the link, from the link's data-shop,
    // data-product, data-price, data-rebate-rate and data-rebate attributes, in that order;
    // empty when the link has none.
    QStringList offer;
    bool external = false;
};

// What a view reports to the program.
struct WebViewHooks
{
    // Every link the user follows. One clicked in the page is reported once its page (after
    // any redirects) has loaded, and only then: a load of it that fails (no answer, an HTTP
    // error) or is left for another reports nothing, nor does coming back to it (a reload, back
    // or forward); "重试" on its failure page follows it again. An external one is reported at once and not opened by the view: the program
    // does it.
    std::function<void(const WebLink &)> linkFollowed;
    // The address of every page the view comes to show.
    std::function<void(const QString &)> pageChanged;
    // true when the view starts loading a page; false once a page is shown in its place: the
    // page loaded, or the failure page put there when it could not be loaded, was stopped, or
    // stopped answering.
    std::function<void(bool loading)> loadingChanged;
};

class WebEngineModule
{
public:
    virtual ~WebEngineModule() = default;

    // A browser view owned by `parent`, on an off-the-record profile, reporting to `hooks`.
    // A page that stops answering (a script that never ends) is dropped with its render
    // process, the failure page shown instead; the next page loads in a fresh one.
    virtual QWidget *createView(QWidget *parent, WebViewHooks hooks) = 0;

    // Shows the page at `address` in a view made by createView.
    virtual void navigate(QWidget *view, const QString &address) = 0;

    // How long a loading page of `view` has to answer before it counts as stopped answering
    // (5 s; 0 restores that). Tests make it short.
    virtual void setAnswerLimit(QWidget *view, int ms) = 0;
};

#define KestrovaWebEngineModule_iid "org.kestrova.WebEngineModule/5"
Q_DECLARE_INTERFACE(WebEngineModule, KestrovaWebEngineModule_iid)
