#pragma once
// The six persisted texts: the registry key HKEY_CURRENT_USER\Software\dealkeep on Windows,
// the INI file $XDG_CONFIG_HOME/dealkeep.ini (section [General]) elsewhere. The file holds the
// enciphered password: a new one is made readable by its owner only, and one that others may
// read loses their access; otherwise its mode is kept, and a file its owner made read-only is
// never written. A symbolic link in its place is followed only to a regular file that holds
// these settings and nothing else; any other link is never read or written through.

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
    // The load failed on a store that is there but cannot be used as it is, and that SetAside
    // may keep whole for a new one: a value that is not text, a client code that breaks the
    // rule, a file that cannot be read, a link to anything but these settings. Never set for a
    // folder or other non-file in the store's place, nor for a file its owner made read-only.
    bool unreadable = false;
};

// Reads "autologin", "loginsee", "globalusername", "globalPassword", "alipay", "rndcode" in
// that order; a non-empty value replaces the field, an empty or missing one leaves it. Throws
// AppError when the store cannot be opened or read, a value is not text (a value Qt's reader
// would make an object of is refused before it is parsed), or the client code is not 1 to 32
// decimal digits (IsClientCode); the fields read before the failure keep their new
// values. The client code keys every purchase, so after such a failure it is still read on
// its own when it is usable. `record` (optional) is filled in either case.
// On Windows a value of any registry type but REG_SZ is no text. A key this user may not read
// is neither read nor ever written: the load fails with a message that says so, and the run
// goes on in a new key beside it (HKEY_CURRENT_USER\Software\dealkeep.run-<time>) that holds
// its client code at once (made here when the state has none), named in the message, and
// every value a save writes; `record` then stands for that key. The next load starts from
// the key itself again.
void Load(ClientState &state, LoadRecord *record = nullptr);

// After a load that left `record.unreadable`: keeps the store aside whole, where nothing reads
// or writes it again (the file renamed to "dealkeep.ini.unreadable-<time>" beside it, mode
// 0600, a link renamed as a link and its target untouched; on Windows the values copied under
// HKEY_CURRENT_USER\Software\dealkeep.unreadable-<time> and cleared from the key), then
// begins a new store: each value the load read, as read (from `state`), and each value it did
// not come to that is usable as stored, as stored; only what is unusable is left out. When the
// store as a whole could not be used (unreadable, a foreign object, a link) nothing unread is
// carried over. `record` then stands for the new store: the values carried over unread are
// written by a save only once the run has changed them, all others as the run holds them.
// Returns where the old store went; throws AppError, with nothing changed, when it cannot be
// moved.
QString SetAside(const ClientState &state, LoadRecord &record);

// Writes "alipay", "rndcode", "autologin", "loginsee", "globalusername", "globalPassword" in
// that order, empty fields as empty strings. Throws AppError when the store cannot be written.
void Save(const ClientState &state);

// The same, restricted to the values `record` read and the fields changed since it was made.
// The store is opened (and a failure to open it reported) even when nothing is to be written.
void Save(const ClientState &state, const LoadRecord &record);

// Writes one value at once (the client code, which must survive a crash).
void SaveValue(const QString &name, const QString &value);

} // namespace SettingsStore
