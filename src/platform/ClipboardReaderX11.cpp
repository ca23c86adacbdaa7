// The clipboard on X11, read by a worker thread over a display connection of its own: the
// worker asks the CLIPBOARD selection's owner to convert it (UTF8_STRING, else STRING) into a
// property of the worker's window and waits for the answer with poll() and a time limit. An
// owner that never answers costs the worker its time limit, never the window. XFixes tells the
// worker when the selection's owner changes, so an unchanged clipboard is not asked again.

#include <QtGlobal>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS) && defined(KESTROVA_HAVE_XCB)

#include "platform/ClipboardReader.h"

#include <QByteArray>

#include <xcb/xcb.h>
#ifdef KESTROVA_HAVE_XCB_XFIXES
#include <xcb/xfixes.h>
#endif

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A text longer than this is never an address; its owner is not asked for the rest.
constexpr uint32_t kMaxTextLongs = 64 * 1024 / 4;

template<class T>
struct FreeDeleter
{
    void operator()(T *p) const { std::free(p); }
};
template<class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

class X11ClipboardSource : public ClipboardSource
{
public:
    X11ClipboardSource(xcb_connection_t *connection, Deliver deliver, int timeoutMs)
        : m_c(connection), m_deliver(std::move(deliver)), m_timeout(timeoutMs)
    {
    }

    ~X11ClipboardSource() override
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stop = true;
            }
            wake();
            m_thread.join();
        }
        for (int fd : m_wakePipe) {
            if (fd >= 0)
                ::close(fd);
        }
        xcb_disconnect(m_c);
    }

    // Makes the window, the atoms and the wake-up pipe, and starts the worker. False when any
    // of it fails; the connection is then the caller's to drop.
    bool start()
    {
        const xcb_setup_t *setup = xcb_get_setup(m_c);
        const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        if (!screens.data)
            return false;
        m_window = xcb_generate_id(m_c);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        m_clipboard = internAtom(m_c, "CLIPBOARD");
        m_utf8 = internAtom(m_c, "UTF8_STRING");
        m_incr = internAtom(m_c, "INCR");
        // Two properties taken in turn: a late answer to an abandoned request never passes for
        // the answer to the one after it.
        m_property[0] = internAtom(m_c, "KESTROVA_CLIPBOARD_0");
        m_property[1] = internAtom(m_c, "KESTROVA_CLIPBOARD_1");
        if (m_clipboard == XCB_ATOM_NONE || m_utf8 == XCB_ATOM_NONE || m_property[0] == XCB_ATOM_NONE
            || m_property[1] == XCB_ATOM_NONE)
            return false;
#ifdef KESTROVA_HAVE_XCB_XFIXES
        const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(m_c, &xcb_xfixes_id);
        if (xfixes && xfixes->present) {
            const Reply<xcb_xfixes_query_version_reply_t> version(
                xcb_xfixes_query_version_reply(m_c, xcb_xfixes_query_version(m_c, 1, 0), nullptr));
            if (version && version->major_version >= 1) {
                m_xfixesEvent = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
                xcb_xfixes_select_selection_input(m_c, m_window, m_clipboard,
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                                      | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                                      | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            }
        }
#endif
        xcb_flush(m_c);
        if (xcb_connection_has_error(m_c) || ::pipe(m_wakePipe) != 0)
            return false;
        for (int fd : m_wakePipe) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        m_thread = std::thread([this] { run(); });
        return true;
    }

    bool readIfChanged() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_broken)
                return false;
            m_wanted = true;
        }
        wake();
        // Whether the owner changed is known on the worker, once the server has been heard.
        return true;
    }

    void forget() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_forget = true;
    }

    const char *name() const override { return "x11"; }

private:
    enum class State { Idle, Converting };

    void wake()
    {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakePipe[1], &byte, 1);
    }

    void run()
    {
        const int xfd = xcb_get_file_descriptor(m_c);
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
                handle(event);
                std::free(event);
            }
            if (xcb_connection_has_error(m_c)) {
                // The display is gone: nothing more can be read.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_broken = true;
                if (m_state == State::Converting || m_wanted)
                    m_deliver(QString());
                return;
            }
            bool check = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop)
                    return;
                if (m_forget) {
                    m_forget = false;
                    m_readGeneration = 0;
                }
                if (m_wanted && m_state == State::Idle) {
                    m_wanted = false;
                    check = true;
                }
            }
            if (check) {
                startCheck();
                continue;  // the check may have queued events
            }

            int timeout = -1;
            if (m_state == State::Converting) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
                if (left.count() <= 0) {
                    // The owner did not answer in time; it keeps the window no longer than that.
                    finish(QString());
                    continue;
                }
                timeout = int(left.count()) + 1;
            }
            pollfd fds[2] = {{xfd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
            ::poll(fds, 2, timeout);
            if (fds[1].revents & POLLIN) {
                char buffer[64];
                while (::read(m_wakePipe[0], buffer, sizeof buffer) > 0) {
                }
            }
        }
    }

    // A read was asked for: read the clipboard if its owner changed since the last read.
    void startCheck()
    {
        // A round trip: every owner change the server reported before it is queued by now.
        const Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_clipboard), nullptr));
        while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_c)) {
            handle(event);
            std::free(event);
        }
        if (!owner) {
            m_deliver(QString());
            return;
        }
        // Without XFixes, changes cannot be seen: every check reads.
        if (m_xfixesEvent != 0 && m_readGeneration == m_ownerGeneration) {
            m_deliver(std::nullopt);
            return;
        }
        m_readGeneration = m_ownerGeneration;
        if (owner->owner == XCB_NONE) {
            m_deliver(QString());  // nobody holds the clipboard: no text
            return;
        }
        convert(m_utf8);
    }

    void convert(xcb_atom_t target)
    {
        m_current = 1 - m_current;
        m_target = target;
        xcb_delete_property(m_c, m_window, m_property[m_current]);
        xcb_convert_selection(m_c, m_window, m_clipboard, target, m_property[m_current], XCB_CURRENT_TIME);
        xcb_flush(m_c);
        m_state = State::Converting;
        m_deadline = Clock::now() + std::chrono::milliseconds(m_timeout);
    }

    void finish(const std::optional<QString> &text)
    {
        m_state = State::Idle;
        m_deliver(text);
    }

    void handle(xcb_generic_event_t *event)
    {
        const uint8_t type = event->response_type & 0x7f;
        if (m_xfixesEvent != 0 && type == m_xfixesEvent) {
#ifdef KESTROVA_HAVE_XCB_XFIXES
            const auto *notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event);
            if (notify->selection != m_clipboard)
                return;
            ++m_ownerGeneration;
            if (m_state == State::Converting) {
                // A new owner while the old one is still asked: the old answer no longer
                // matters; the new owner is asked instead, with a time limit of its own.
                m_readGeneration = m_ownerGeneration;
                if (notify->owner == XCB_NONE)
                    finish(QString());
                else
                    convert(m_utf8);
            }
#endif
            return;
        }
        if (type != XCB_SELECTION_NOTIFY)
            return;
        const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
        if (notify->requestor != m_window || notify->selection != m_clipboard)
            return;
        // The answer is told by the property it names (a refusal names none: then by the form).
        const bool current = m_state == State::Converting
            && (notify->property == m_property[m_current]
                || (notify->property == XCB_ATOM_NONE && notify->target == m_target));
        if (!current) {
            // The late answer to an abandoned request.
            if (notify->property != XCB_ATOM_NONE)
                xcb_delete_property(m_c, m_window, notify->property);
            xcb_flush(m_c);
            return;
        }
        if (notify->property == XCB_ATOM_NONE) {
            // The owner has no text in this form: UTF-8 first, then Latin-1, then none.
            if (m_target == m_utf8)
                convert(XCB_ATOM_STRING);
            else
                finish(QString());
            return;
        }
        finish(takeText(notify->property));
    }

    QString takeText(xcb_atom_t property)
    {
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 1, m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxTextLongs), nullptr));
        xcb_flush(m_c);
        // A text sent in pieces (INCR) or longer than kMaxTextLongs is far longer than an
        // address: taken as no text.
        if (!reply || reply->format != 8 || reply->type == m_incr || reply->bytes_after > 0)
            return QString();
        const char *bytes = static_cast<const char *>(xcb_get_property_value(reply.get()));
        const int length = xcb_get_property_value_length(reply.get());
        if (reply->type == XCB_ATOM_STRING)
            return QString::fromLatin1(bytes, length);
        return QString::fromUtf8(bytes, length);
    }

    xcb_connection_t *m_c;
    Deliver m_deliver;
    const int m_timeout;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_clipboard = XCB_ATOM_NONE;
    xcb_atom_t m_utf8 = XCB_ATOM_NONE;
    xcb_atom_t m_incr = XCB_ATOM_NONE;
    xcb_atom_t m_property[2] = {XCB_ATOM_NONE, XCB_ATOM_NONE};
    uint8_t m_xfixesEvent = 0;  // XFixes' selection-notify event type; 0 without XFixes
    int m_wakePipe[2] = {-1, -1};
    std::thread m_thread;

    // The worker's own.
    State m_state = State::Idle;
    int m_current = 0;
    xcb_atom_t m_target = XCB_ATOM_NONE;
    Clock::time_point m_deadline;
    quint64 m_ownerGeneration = 1;  // counts the owner changes seen
    quint64 m_readGeneration = 0;  // the owner last read; 0: none yet

    // Shared with the window's thread.
    std::mutex m_mutex;
    bool m_wanted = false;
    bool m_forget = false;
    bool m_stop = false;
    bool m_broken = false;
};

} // namespace

namespace ClipboardSources {

std::unique_ptr<ClipboardSource> makeX11(ClipboardSource::Deliver deliver, int timeoutMs)
{
    // The display Qt's xcb platform opened: the one DISPLAY names.
    const QByteArray display = qgetenv("DISPLAY");
    xcb_connection_t *c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    if (!c)
        return nullptr;
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    auto source = std::make_unique<X11ClipboardSource>(c, std::move(deliver), timeoutMs);
    if (!source->start())
        return nullptr;  // the source disconnects
    return source;
}

} // namespace ClipboardSources

#endif
