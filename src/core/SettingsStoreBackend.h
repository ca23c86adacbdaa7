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

} // namespace SettingsStoreBackend
