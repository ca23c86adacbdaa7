#pragma once
// The settings store in two halves: SettingsStore.cpp loads, sets aside and saves the values the
// same way everywhere; the store itself (where it is, how it is opened and checked, how it is
// moved aside) is the platform's: SettingsStorePosix.cpp the INI file, SettingsStoreWin.cpp the
// registry key. Each is built only on its platform (src/CMakeLists.txt).

#include "base/AppError.h"
#include "core/ClientState.h"

#include <QSettings>
#include <QString>

#include <memory>

namespace SettingsStoreBackend {

struct Value
{
    const char *name;
    QString ClientState::*field;
};

// The six values in the order a load reads them.
inline const Value kLoadOrder[] = {
    {"autologin", &ClientState::autologin},
    {"loginsee", &ClientState::loginsee},
    {"globalusername", &ClientState::globalusername},
    {"globalPassword", &ClientState::globalPassword},
    {"alipay", &ClientState::alipay},
    {"rndcode", &ClientState::rndcode},
};

enum class Access { Read, Write };

// A store that is there but cannot be used as it is. The load reports it like any failure;
// unlike a store that cannot be opened at all, it can be set aside for a new one.
class Unusable : public AppError
{
public:
    using AppError::AppError;
};

// A store that is there but that this user may not read (a registry key whose rights deny it):
// it can neither be read, nor copied aside, nor written over. The run keeps its settings in a
// store beside it instead (keepBeside).
class Unreadable : public AppError
{
public:
    using AppError::AppError;
};

// The start of every report of a store that cannot be opened.
QString openFailed();

// The time in the name a store set aside is given.
QString asideStamp();

// ---- Each platform's own ----

// The store, checked before Qt parses it (a value Qt would make an object of is refused). Throws
// AppError, or Unusable for a store that may be set aside.
std::unique_ptr<QSettings> openStore(Access access);

// Whether a store that failed to load may be set aside.
bool mayBeSetAside();

// Moves the store aside (SettingsStore::SetAside) and returns where it went; throws AppError.
QString moveAside();

// Whether the value `name`, where the store holds one, is stored as text. Qt's reader makes a
// text of some values that are none (a registry value of another type).
bool storedAsText(const QString &name);

// After an Unreadable store: begins a new store beside it, which the rest of the run reads and
// writes in its place; returns where it is. Throws AppError when it cannot be made.
QString keepBeside();

// A load starts from the store itself again, never from one begun beside it by an earlier load.
void useOwnStore();

} // namespace SettingsStoreBackend
