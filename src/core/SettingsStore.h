#pragma once
// The six persisted texts: the registry key HKEY_CURRENT_USER\Software\dealkeep on Windows,
// the INI file $XDG_CONFIG_HOME/dealkeep.ini (section [General]) elsewhere. The file holds the
// enciphered password: a new one is made readable by its owner only, and one that others may
// read loses their access; otherwise its mode is kept, and a file its owner made read-only is
// never written.

#include "core/ClientState.h"

#include <QString>
#include <QStringList>

namespace SettingsStore {

QString location();

// What a load read, so that the close writes back only what it knows: the values read and
// those the run has changed since. A load that failed part-way then never empties or replaces
// the values it did not read.
struct LoadRecord
{
    QStringList read;     // names read as text, whether found, empty or missing
    ClientState loaded;   // the persisted fields as the run began with them
};

// Reads "autologin", "loginsee", "globalusername", "globalPassword", "alipay", "rndcode" in
// that order; a non-empty value replaces the field, an empty or missing one leaves it. Throws
// AppError when the store cannot be opened or a value is not text; the fields read before the
// failure keep their new values. The client code keys every purchase, so after such a failure
// it is still read on its own when it is text. `record` (optional) is filled in either case.
void Load(ClientState &state, LoadRecord *record = nullptr);

// Writes "alipay", "rndcode", "autologin", "loginsee", "globalusername", "globalPassword" in
// that order, empty fields as empty strings. Throws AppError when the store cannot be written.
void Save(const ClientState &state);

// The same, restricted to the values `record` read and the fields changed since it was made.
// The store is opened (and a failure to open it reported) even when nothing is to be written.
void Save(const ClientState &state, const LoadRecord &record);

// Writes one value at once (the client code, which must survive a crash).
void SaveValue(const QString &name, const QString &value);

} // namespace SettingsStore
