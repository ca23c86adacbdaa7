#pragma once
// Lock files (QLockFile's, QSettings' own "<file>.lock") left behind by a process that was
// killed. Qt takes such a file for stale only once the process named in it is gone, and waits
// out its 30 s stale time when the file names nobody (a process killed between creating the
// file and writing its name into it). A live holder always keeps a native lock on the open
// file, so a file nobody holds that way is stale at once.

#include <QString>

namespace LockFiles {

// Removes the lock file at `path` when no process holds it. A file younger than a second may
// still be its creator's, which takes its native lock just after creating it: it is left until
// it is a second old (this call waits at most that long). Returns whether a stale file was
// removed.
bool RemoveStale(const QString &path);

} // namespace LockFiles
