#pragma once
// The embedded web view of the mall page. Navigating to an address is all the client asks of
// it; links and scripts inside the page work as the browser provides them.
//
// Built with Qt WebEngine (KESTROVA_WEBENGINE) the view is a real browser on an off-the-record
// profile: cookies and cache live in memory only, nothing is written to disk. A page that stops
// answering (a script that never ends) is closed with its render process and the failure page
// shown, so the next page loads in a working one. A link that asks
// for a new window goes to the system browser instead. The browser lives in the web-engine
// module (platform/WebEngineModule.h), loaded when the first view is made. Without WebEngine,
// or when the module cannot be loaded, the program draws the service's pages itself with
// litehtml (platform/HtmlView.h, KESTROVA_LITEHTML); built without that too, the view shows the
// address as a link that opens in the system browser, so the page still works.
//
// Tests switch the layer to recording: every navigation is recorded, and the light link view is
// made instead of the browser engine (unless they ask for the litehtml view).

#include <QString>
#include <QStringList>
#include <QWidget>

class HttpClient;

class WebView : public QWidget
{
    Q_OBJECT
public:
    // The view this build and this run use; owned by `parent` as any widget. The view the
    // program draws itself fetches through `http` (the browser engine has its own network).
    static WebView *create(QWidget *parent, HttpClient *http);

    // Shows the page at `address`. Only whether it is loading is reported (loadingChanged): a
    // page that cannot be loaded is shown as the browser shows it.
    void navigate(const QString &address);

    // The address last navigated to; empty before the first navigation.
    QString address() const { return m_address; }

    // Whether a page is loading and nothing is shown for it yet (see loadingChanged).
    bool isLoading() const { return m_loading; }

    // true when this view is the browser engine (not the link view).
    virtual bool isBrowserEngine() const { return false; }

    // Whether the program was built with the browser engine; with the view it draws itself.
    static bool engineBuiltIn();
    static bool htmlViewBuiltIn();

    // Where the web-engine module is, for programs that do not sit beside it or in the
    // installed layout (benchmarks); empty: the usual places. Takes effect for the next view
    // unless a module is loaded already.
    static void setModuleFile(const QString &file);

    // Opens `address`, a link on the page at `from`, in the system browser (a link asking for a
    // new window, or chosen so from the context menu); reported as followed only when the
    // browser took it.
    void openOutside(const QString &address, const QString &from, const QStringList &offer);

    // Test seams.
    static void setRecording(bool on);  // also clears the record
    // Views made afterwards are the litehtml view, whatever the build and recording say (in a
    // build without it, the link view).
    static void setHtmlViewWanted(bool on);
    // How long a page loading in the browser engine has to answer before it is dropped as
    // stopped answering, for views made afterwards; 0: the engine's own limit (5 s).
    static void setAnswerLimit(int ms);
    static QStringList takeNavigated();
    static const QStringList &navigated();

signals:
    // The page shown now is at `address` (after the user followed a link, or a redirect).
    void pageChanged(const QString &address);
    // The user followed a link on the page at `from` and it was opened: in the view once its
    // page (after any redirects) has loaded, never for a load that failed, nor again when the
    // page is come back to; in the system browser once the browser took it (a new window, the
    // context menu). `offer` is what the page says of the offer behind the link (shop,
    // product, price, rebate rate, rebate), or empty.
    void linkFollowed(const QString &address, const QString &from, const QStringList &offer);
    // true when the view starts loading a page; false once a page is shown in its place: the
    // page loaded, or the failure page shown instead (it could not be loaded, its load was
    // stopped, or it stopped answering). The link view loads nothing.
    void loadingChanged(bool loading);

protected:
    explicit WebView(QWidget *parent);
    virtual void load(const QString &address) = 0;
    void setLoading(bool loading);

private:
    QString m_address;
    bool m_loading = false;
};
