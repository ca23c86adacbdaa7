// The clipboard on Windows, read by a worker thread: GetClipboardData waits for an owner that
// renders its text only when asked (delayed rendering), for as long as that owner takes. The
// worker waits, never the window. The clipboard's sequence number tells whether it changed.

#include <QtGlobal>

#if defined(Q_OS_WIN)

#include "platform/ClipboardReader.h"

#include <QClipboard>
#include <QGuiApplication>

#include <windows.h>

#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <thread>

namespace {

// What the window's thread and the worker share. The worker may outlive the source (it can
// wait on an owner that never renders), so this outlives both.
struct Shared
{
    std::mutex mutex;
    std::condition_variable wakeUp;
    ClipboardSource::Deliver deliver;
    bool wanted = false;
    bool busy = false;
    bool stop = false;
};

// The clipboard's text, or none. OpenClipboard fails while another program has it open; it is
// tried again a few times (on the worker, so the pauses cost the window nothing).
QString readClipboardText()
{
    bool open = false;
    for (int attempt = 0; attempt < 10 && !open; ++attempt) {
        open = OpenClipboard(nullptr) != 0;
        if (!open)
            Sleep(20);
    }
    if (!open)
        return QString();
    QString text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto *chars = static_cast<const wchar_t *>(GlobalLock(data))) {
            const size_t room = GlobalSize(data) / sizeof(wchar_t);
            text = QString::fromWCharArray(chars, int(wcsnlen(chars, room)));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void work(std::shared_ptr<Shared> shared)
{
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
        shared->wakeUp.wait(lock, [&] { return shared->wanted || shared->stop; });
        if (shared->stop)
            return;
        shared->wanted = false;
        shared->busy = true;
        lock.unlock();
        const QString text = readClipboardText();
        lock.lock();
        shared->busy = false;
        // Under the lock: once the source is gone, nothing is handed to its reader any more.
        if (shared->stop)
            return;
        shared->deliver(text);
    }
}

class WindowsClipboardSource : public ClipboardSource
{
public:
    explicit WindowsClipboardSource(Deliver deliver) : m_shared(std::make_shared<Shared>())
    {
        m_shared->deliver = std::move(deliver);
        m_thread = std::thread(work, m_shared);
    }

    ~WindowsClipboardSource() override
    {
        bool busy;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->stop = true;
            busy = m_shared->busy;
        }
        m_shared->wakeUp.notify_one();
        // A worker still waiting on an owner may never come back: it is let go, and ends on its
        // own (or with the program) without touching anything but what it shares.
        if (busy)
            m_thread.detach();
        else
            m_thread.join();
    }

    bool readIfChanged() override
    {
        // A counter the system keeps: reading it never waits on the owner. Zero means it is not
        // available here; then every request reads.
        const DWORD sequence = GetClipboardSequenceNumber();
        if (m_read && sequence != 0 && sequence == m_sequence)
            return false;
        m_read = true;
        m_sequence = sequence;
        if (ownedByThisProcess()) {
            // Qt renders its own clipboard on this thread when asked: nothing else to wait for.
            // The worker must not ask for it either, as that would wait on this very thread.
            const QClipboard *clipboard = QGuiApplication::clipboard();
            m_shared->deliver(clipboard ? clipboard->text() : QString());
            return true;
        }
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->wanted = true;
        }
        m_shared->wakeUp.notify_one();
        return true;
    }

    void forget() override { m_read = false; }
    const char *name() const override { return "windows"; }

private:
    static bool ownedByThisProcess()
    {
        const HWND owner = GetClipboardOwner();
        DWORD process = 0;
        if (owner)
            GetWindowThreadProcessId(owner, &process);
        return owner && process == GetCurrentProcessId();
    }

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    DWORD m_sequence = 0;
    bool m_read = false;
};

} // namespace

namespace ClipboardSources {

std::unique_ptr<ClipboardSource> makeWindows(ClipboardSource::Deliver deliver)
{
    return std::make_unique<WindowsClipboardSource>(std::move(deliver));
}

} // namespace ClipboardSources

#endif
