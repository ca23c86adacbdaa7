#pragma once
// Shared set-up of the GUI tests: recorders on, a fresh settings file, a main window pointed
// at a fake service, and small helpers to find controls by name.

#include "SettingsFiles.h"
#include "core/AppConfig.h"
#include "app/Unit1.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace GuiTest {

// Message boxes, shell opens and browser navigations are recorded from now on; clears the records.
void startRecording();

using SettingsFiles::configFor;
using SettingsFiles::readSettings;
using SettingsFiles::settingsPath;
using SettingsFiles::writeSettings;
using SettingsFiles::removeSettings;
using SettingsFiles::storedValues;
using SettingsFiles::writeRawSettings;

// A main window on the given service with all its pages made; not shown unless asked.
std::unique_ptr<TForm1> makeForm(const QString &serviceBase, bool show = true);

// The control named `name` under `root`, or null: for tests of whether a control is there.
template<class T>
T *find(QWidget *root, const char *name)
{
    return root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

// Records a failure of the running test naming the control that was looked for.
void reportMissing(const QWidget *root, const char *type, const char *name);

// The control named `name` under `root`, which the test needs: when there is none the test
// fails naming it, and a placeholder of the type (never shown, belonging to no window) is
// returned so that the caller's next step touches nothing instead of a null pointer.
template<class T>
T *child(QWidget *root, const char *name)
{
    if (T *found = find<T>(root, name))
        return found;
    reportMissing(root, T::staticMetaObject.className(), name);
    static T *const placeholder = new T;
    return placeholder;
}

// With KESTROVA_SHOTS set to a folder, saves the window there as a picture for a look by eye.
void saveShot(QWidget *window, const QString &name);

// Acts on the dialogs of one class while it lives: `body` runs once each one's loop is running
// (to fill it and press its buttons). A dialog still open after the body is closed when asked
// (CloseAfter) or when the test has failed, so a failed check never leaves a test waiting on
// it. When no dialog has shown within the time limit the test fails naming the class awaited,
// and whatever modal window is showing then is closed so that the test ends. Made on the
// stack of a test function (or a member reset in cleanup()), it ends with its test case.
class ModalDriver : public QObject
{
public:
    enum class After { Leave, CloseAfter };
    static constexpr int kDefaultLimitMs = 20000;

    // limitMs 0: no time limit (for a dialog that may or must not show).
    ModalDriver(const char *className, std::function<void(QDialog *)> body, After after = After::Leave,
                int limitMs = kDefaultLimitMs);
    // Only counts the dialogs of the class that show (none may show): no body, no time limit.
    explicit ModalDriver(const char *className);
    ~ModalDriver() override;

    int shown = 0;
    QList<QPointer<QDialog>> dialogs;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void giveUp();

    QByteArray m_class;
    std::function<void(QDialog *)> m_body;
    After m_after = After::Leave;
    int m_limitMs = 0;
    QTimer m_limit;
};

} // namespace GuiTest
