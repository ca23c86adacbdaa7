#pragma once
// A full disk as a test without root can have it: a limit on the size of every file this
// process writes (RLIMIT_FSIZE), with SIGXFSZ ignored so that a write past the limit fails
// (EFBIG) instead of ending the process. Only the part of a write that fits is written, as on
// a disk that fills up during the write. POSIX only; the limit and the signal's handling are
// put back when the object goes.

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <sys/resource.h>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_saved.rlim_cur = m_saved.rlim_max = RLIM_INFINITY;
        if (getrlimit(RLIMIT_FSIZE, &m_saved) != 0)
            return;
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = m_saved.rlim_max == RLIM_INFINITY || bytes < m_saved.rlim_max ? bytes : m_saved.rlim_max;
        m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        if (m_oldHandler != SIG_ERR)
            signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // Whether the limit holds now.
    bool active() const { return m_active; }

private:
    rlimit m_saved;
    void (*m_oldHandler)(int) = SIG_ERR;
    bool m_active = false;
};
#endif
