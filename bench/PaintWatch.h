#pragma once
// Watches an X server from outside for new top-level windows and their first drawing, through
// the X DAMAGE extension: the first drawing into a new child of the root window of at least
// `minSide` pixels each way. Qt's windows, and the X windows Wine makes for a Windows program's
// top-level windows, have no background the X server would paint, so the first damage is the
// program's own first frame. The start-up benchmarks time their programs with it.

#include <QString>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <poll.h>

using BenchClock = std::chrono::steady_clock;

inline double msSince(BenchClock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(BenchClock::now() - t0).count();
}

class PaintWatch
{
public:
    PaintWatch() = default;
    PaintWatch(const PaintWatch &) = delete;
    PaintWatch &operator=(const PaintWatch &) = delete;

    bool open(const QString &display)
    {
        m_conn = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_conn))
            return false;
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_conn, &xcb_damage_id);
        if (!damage || !damage->present)
            return false;
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        xcb_discard_reply(m_conn, xcb_damage_query_version(m_conn, 1, 1).sequence);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_conn);
        return true;
    }

    ~PaintWatch()
    {
        if (m_conn)
            xcb_disconnect(m_conn);
    }

    // Drops what happened so far (the windows of the last run).
    void reset()
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_conn))
            std::free(e);
    }

    // Milliseconds from t0 to the first drawing into a large new top-level window; -1 when
    // none came within `timeoutMs` of t0.
    double waitFirstPaint(BenchClock::time_point t0, int timeoutMs, uint16_t minSide)
    {
        pollfd pfd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
        while (msSince(t0) < timeoutMs) {
            while (xcb_generic_event_t *e = xcb_poll_for_event(m_conn)) {
                const uint8_t type = e->response_type & 0x7f;
                double painted = -1;
                if (type == XCB_CREATE_NOTIFY) {
                    const auto *c = reinterpret_cast<xcb_create_notify_event_t *>(e);
                    if (c->parent == m_root) {
                        xcb_damage_create(m_conn, xcb_generate_id(m_conn), c->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                        xcb_flush(m_conn);
                    }
                } else if (type == m_damageEvent) {
                    const auto *d = reinterpret_cast<xcb_damage_notify_event_t *>(e);
                    if (d->geometry.width >= minSide && d->geometry.height >= minSide)
                        painted = msSince(t0);
                }
                std::free(e);
                if (painted >= 0)
                    return painted;
            }
            if (xcb_connection_has_error(m_conn))
                return -1;
            ::poll(&pfd, 1, 5);
        }
        return -1;
    }

private:
    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
    uint8_t m_damageEvent = 0;
};
