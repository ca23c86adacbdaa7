#include "platform/ClipboardReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>

#include <utility>

namespace {

int g_ownerTimeoutMs = ClipboardReader::kOwnerTimeoutMs;

// Qt's own clipboard, where the X11 worker does not apply. Qt reports changes by dataChanged();
// the read itself is Qt's (in-process on the offscreen platform; on Wayland the compositor's
// data offer, which Qt reads with a time limit of its own; on Windows GetClipboardData, which
// the system bounds for an owner that renders late).
class QtClipboardSource : public ClipboardSource
{
public:
    explicit QtClipboardSource(Deliver deliver) : m_deliver(std::move(deliver))
    {
        if (QClipboard *clipboard = QGuiApplication::clipboard()) {
            m_connection = QObject::connect(clipboard, &QClipboard::dataChanged, [this] { m_changed = true; });
        }
    }
    ~QtClipboardSource() override { QObject::disconnect(m_connection); }

    bool readIfChanged() override
    {
        const QClipboard *clipboard = QGuiApplication::clipboard();
        if (!m_changed || !clipboard)
            return false;
        m_changed = false;
        m_deliver(clipboard->text());
        return true;
    }
    void forget() override { m_changed = true; }
    const char *name() const override { return "qt"; }

private:
    Deliver m_deliver;
    QMetaObject::Connection m_connection;
    bool m_changed = true;  // never read yet
};

} // namespace

namespace ClipboardSources {

std::unique_ptr<ClipboardSource> makeQt(ClipboardSource::Deliver deliver)
{
    return std::make_unique<QtClipboardSource>(std::move(deliver));
}

#if !(defined(Q_OS_UNIX) && !defined(Q_OS_MACOS) && defined(KESTROVA_HAVE_XCB))
std::unique_ptr<ClipboardSource> makeX11(ClipboardSource::Deliver, int)
{
    return nullptr;
}
#endif

} // namespace ClipboardSources

ClipboardReader::ClipboardReader(QObject *parent) : QObject(parent)
{
    // Every text comes back through the event loop, whichever thread read it: the caller of
    // readIfChanged() never sees its answer inside the call.
    ClipboardSource::Deliver deliver = [this](const std::optional<QString> &text) {
        QMetaObject::invokeMethod(this, [this, text] { this->deliver(text); }, Qt::QueuedConnection);
    };
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        m_source = ClipboardSources::makeX11(deliver, ownerTimeout());
    if (!m_source)
        m_source = ClipboardSources::makeQt(deliver);
}

// The source goes first: its worker is stopped (or cut loose) before this object is gone, and
// what it posted to this object is dropped with it.
ClipboardReader::~ClipboardReader()
{
    m_source.reset();
}

void ClipboardReader::setOwnerTimeout(int ms)
{
    g_ownerTimeoutMs = ms;
}

int ClipboardReader::ownerTimeout()
{
    return g_ownerTimeoutMs;
}

bool ClipboardReader::readIfChanged()
{
    if (m_reading) {
        m_again = true;
        return true;
    }
    m_reading = m_source->readIfChanged();
    return m_reading;
}

void ClipboardReader::forget()
{
    m_source->forget();
}

QString ClipboardReader::sourceName() const
{
    return QString::fromLatin1(m_source->name());
}

void ClipboardReader::deliver(const std::optional<QString> &text)
{
    m_reading = false;
    if (text)
        m_held = text;
    if (m_again) {
        m_again = false;
        // Asked again while this read ran: the clipboard may have changed meanwhile. A newer
        // text replaces this one; an unchanged clipboard hands this one out after all.
        if ((m_reading = m_source->readIfChanged()))
            return;
    }
    if (m_held) {
        const QString out = *std::exchange(m_held, std::nullopt);
        emit textRead(out);
    }
}
