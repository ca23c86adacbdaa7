#pragma once
// Shared set-up of the GUI tests: recorders on, a fresh settings file, a main window pointed
// at a fake service, and small helpers to find controls by name.

#include "SettingsFiles.h"
#include "core/AppConfig.h"
#include "app/Unit1.h"

#include <QMap>
#include <QString>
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

template<class T>
T *child(QWidget *root, const char *name)
{
    return root->findChild<T *>(QString::fromLatin1(name));
}

// With KESTROVA_SHOTS set to a folder, saves the window there as a picture for a look by eye.
void saveShot(QWidget *window, const QString &name);

// Runs `action` once the next modal dialog of class T is showing, e.g. to fill and press it.
void whenModalShows(const char *className, std::function<void(QWidget *)> action);

} // namespace GuiTest
