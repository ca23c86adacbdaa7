#include "core/WatchNotice.h"
// The notifier interface has signals: its meta-object is built with the core.

void NoticeHistory::add(const WatchNotice &notice, const QDateTime &at)
{
    m_entries.prepend({at, notice});
    if (m_entries.size() > kKept)
        m_entries.resize(kKept);
    emit added();
}
