#pragma once

// An X server of a test's or benchmark's own (Xvfb), on a display number taken from a range
// the environment may set (KESTROVA_X_DISPLAYS=FIRST-LAST, default 140-239), so that two
// runs on one machine can be kept apart. Each number is claimed by the server itself (its
// lock file), never by looking first: Xvfb is started on one number after another with
// -displayfd, and the first that writes its number back is ours. The server ends with this
// object, and on Linux with the process that started it, even a killed one. POSIX only.

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif
#include <unistd.h>

class OwnXServer
{
public:
    OwnXServer() = default;
    OwnXServer(const OwnXServer &) = delete;
    OwnXServer &operator=(const OwnXServer &) = delete;

    ~OwnXServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // The range of display numbers to try: KESTROVA_X_DISPLAYS ("FIRST-LAST" or one number),
    // or the default. A malformed value is said on stderr and the default used.
    static bool range(int *first, int *last)
    {
        *first = 140;
        *last = 239;
        const QByteArray given = qgetenv("KESTROVA_X_DISPLAYS").trimmed();
        if (given.isEmpty())
            return true;
        const int dash = given.indexOf('-');
        bool okFirst = false, okLast = false;
        const int a = (dash < 0 ? given : given.left(dash)).toInt(&okFirst);
        const int b = (dash < 0 ? given : given.mid(dash + 1)).toInt(&okLast);
        if (!okFirst || !okLast || a < 0 || b < a || b > 65535 - 6000) {
            std::fprintf(stderr, "KESTROVA_X_DISPLAYS=%s is not FIRST-LAST; using %d-%d\n",
                         given.constData(), *first, *last);
            return false;
        }
        *first = a;
        *last = b;
        return true;
    }

    // Starts Xvfb (found on PATH) on the first free display of the range; ":N", or empty when
    // none could be started.
    QString start(const char *screen = "1024x768x24")
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return QString();
        int first = 0, last = 0;
        range(&first, &last);
        for (int n = first; n <= last && m_pid <= 0; ++n)
            tryDisplay(n, screen);
        if (m_pid <= 0)
            std::fprintf(stderr, "No Xvfb could be started on a display from %d to %d\n", first, last);
        return m_display;
    }

    QString display() const { return m_display; }

private:
    void tryDisplay(int n, const char *screen)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const QByteArray number = ":" + QByteArray::number(n);
        const QByteArray fd = QByteArray::number(fds[1]);
        const pid_t pid = ::fork();
        if (pid == 0) {
#ifdef Q_OS_LINUX
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
            ::close(fds[0]);
            // A display already taken is the expected failure: its complaint is not ours to print.
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0)
                ::dup2(null, STDERR_FILENO);
            ::execlp("Xvfb", "Xvfb", number.constData(), "-displayfd", fd.constData(), "-screen", "0", screen,
                     "-nolisten", "tcp", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return;
        }
        // The number comes back once the server accepts clients; end of file means it gave up.
        // A server that does neither within a minute is given up on.
        QByteArray written;
        for (;;) {
            pollfd p{fds[0], POLLIN, 0};
            const int ready = ::poll(&p, 1, 60 * 1000);
            if (ready < 0 && errno == EINTR)
                continue;
            char c = 0;
            const ssize_t got = ready > 0 ? ::read(fds[0], &c, 1) : -1;
            if (ready > 0 && got < 0 && errno == EINTR)
                continue;
            if (got != 1 || c == '\n') {
                if (got != 1)  // gave up, or no answer in time: nothing of it counts
                    written.clear();
                break;
            }
            written += c;
        }
        ::close(fds[0]);
        if (written.isEmpty()) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            return;
        }
        m_pid = pid;
        m_display = QStringLiteral(":") + QString::fromLatin1(written);
    }

    pid_t m_pid = -1;
    QString m_display;
};
