#pragma once
// Reads the clipboard's text without ever holding the window's thread. The clipboard belongs to
// another program, which may answer late or never: on X11 (the xcb platform) a worker thread
// with its own display connection asks the owner and waits with a time limit; elsewhere
// (Windows, Wayland, offscreen) Qt's clipboard is read. A read happens only when the clipboard changed since the
// last one; its text arrives later by textRead(), on the thread the reader lives in.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One platform's way to read the clipboard, for ClipboardReader.
class ClipboardSource
{
public:
    // Hands a read's text back, or nothing when the clipboard turned out unchanged; callable
    // from any thread, never blocks.
    using Deliver = std::function<void(const std::optional<QString> &text)>;

    virtual ~ClipboardSource() = default;
    // Starts a read when the clipboard changed since the last read began (or was never read)
    // and returns true; returns false, reading nothing, when it did not. A source that learns
    // of changes only on its worker returns true and delivers nothing if there was none.
    // Never blocks. Each true ends in exactly one call of the Deliver the source was made with.
    virtual bool readIfChanged() = 0;
    // The text last read was not used: the next readIfChanged() reads even if nothing changed.
    virtual void forget() = 0;
    virtual const char *name() const = 0;
};

class ClipboardReader : public QObject
{
    Q_OBJECT
public:
    explicit ClipboardReader(QObject *parent = nullptr);
    ~ClipboardReader() override;

    // Asks for the clipboard's text when it changed since the last read. True when a read is
    // under way (started now or before), false when the clipboard did not change. Nothing is
    // emitted for a clipboard found unchanged.
    bool readIfChanged();
    bool isReading() const { return m_reading; }
    // The text last delivered was not taken: the next readIfChanged() reads again.
    void forget();

    // Which way the text is read: "x11" or "qt".
    QString sourceName() const;

    // How long the X11 worker waits for the clipboard's owner, in milliseconds; an owner that
    // has not answered by then is taken to hold no text (and is not asked again until the
    // clipboard changes). Readers made later use the value set.
    static constexpr int kOwnerTimeoutMs = 5000;
    static void setOwnerTimeout(int ms);
    static int ownerTimeout();

signals:
    // The clipboard's text; empty when it holds none or its owner did not answer in time.
    void textRead(const QString &text);

private:
    void deliver(const std::optional<QString> &text);

    std::unique_ptr<ClipboardSource> m_source;
    bool m_reading = false;
    bool m_again = false;  // asked again while reading: the clipboard may have changed since
    std::optional<QString> m_held;  // a text read, waiting for the check asked in between
};

namespace ClipboardSources {
// Each returns nullptr where it cannot work (wrong platform, no display connection).
std::unique_ptr<ClipboardSource> makeX11(ClipboardSource::Deliver deliver, int timeoutMs);
std::unique_ptr<ClipboardSource> makeQt(ClipboardSource::Deliver deliver);
} // namespace ClipboardSources
