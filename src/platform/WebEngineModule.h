#pragma once
// The interface of the web-engine module: the embedded browser of the mall page lives in a
// plugin of its own (kestrova_webengine), loaded with QPluginLoader the first time the page
// shows a listing. The program itself links no Qt WebEngine, Quick or QML library, so a buyer
// who never opens the mall page never loads them.
//
// The module knows nothing of the program: what it needs from it (opening a link in the system
// browser) is handed in.

#include <QtPlugin>

#include <functional>

class QString;
class QWidget;

class WebEngineModule
{
public:
    virtual ~WebEngineModule() = default;

    // A browser view owned by `parent`, on an off-the-record profile. A link the user asks to
    // open in a new window, or opens from the context menu, goes to `openExternally`; the
    // address of every page the view comes to show goes to `pageChanged`.
    virtual QWidget *createView(QWidget *parent, std::function<void(const QString &)> openExternally,
                                std::function<void(const QString &)> pageChanged) = 0;

    // Shows the page at `address` in a view made by createView.
    virtual void navigate(QWidget *view, const QString &address) = 0;
};

#define KestrovaWebEngineModule_iid "org.kestrova.WebEngineModule/2"
Q_DECLARE_INTERFACE(WebEngineModule, KestrovaWebEngineModule_iid)
