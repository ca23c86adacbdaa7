#pragma once
// The six persisted texts: the registry key HKEY_CURRENT_USER\Software\dealkeep on Windows,
// the INI file $XDG_CONFIG_HOME/dealkeep.ini (section [General]) elsewhere. The file holds the
// enciphered password, so it is kept readable by its owner only.

#include "app/ClientState.h"

#include <QString>

namespace SettingsStore {

QString location();

// Reads "autologin", "loginsee", "globalusername", "globalPassword", "alipay", "rndcode" in
// that order; a non-empty value replaces the field, an empty or missing one leaves it. Throws
// AppError when the store cannot be opened or a value is not text; the fields read before the
// failure keep their new values.
void Load(ClientState &state);

// Writes "alipay", "rndcode", "autologin", "loginsee", "globalusername", "globalPassword" in
// that order, empty fields as empty strings. Throws AppError when the store cannot be written.
void Save(const ClientState &state);

// Writes one value at once (the client code, which must survive a crash).
void SaveValue(const QString &name, const QString &value);

} // namespace SettingsStore
