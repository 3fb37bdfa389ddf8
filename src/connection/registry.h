#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>

class QObject;

namespace hq::connection {

// What the registry and the connection cycle need of a window, without knowing any widget.
class WindowHandle
{
public:
    WindowHandle() = default;
    virtual ~WindowHandle() = default;

protected:
    // Copied only as a whole implementation, never through the interface (no slicing).
    WindowHandle(const WindowHandle&) = default;
    WindowHandle& operator=(const WindowHandle&) = default;
    WindowHandle(WindowHandle&&) = default;
    WindowHandle& operator=(WindowHandle&&) = default;

public:
    virtual void setWindowEnabled(bool enabled) = 0;
    // Shows the window (not modal) in front of owner, or on its own when owner is null.
    virtual void showInFrontOf(WindowHandle* owner) = 0;
    // The connection cycle freezes the window in front while it reconnects, and thaws it after.
    virtual void freezeForReconnect() { setWindowEnabled(false); }
    virtual void thawAfterReconnect(WindowHandle* owner)
    {
        showInFrontOf(owner);
        setWindowEnabled(true);
    }
};

// The registry of windows by name, and the name of the window in front.
class WindowRegistry
{
public:
    using Opener = std::function<void()>;

    static const QStringList& names();

    // A window registers itself when it loads and leaves when it is destroyed; guard is its QObject.
    void attach(const QString& name, WindowHandle* window, QObject* guard);
    void detach(const QString& name, WindowHandle* window);
    WindowHandle* window(const QString& name) const;

    // Opens a window that is not open yet (its Load then registers it).
    void setOpener(const QString& name, Opener opener);

    QString activeWindowName() const { return m_active; }
    void setActiveWindowName(const QString& name) { m_active = name; }

    // Disables the windows behind the named one, shows it in front of its owner and enables it.
    // Unknown names (compared exactly) do nothing.
    void showWindowByName(const QString& name);

    // While the connection cycle runs, a window brought to the front stays frozen like the one it
    // replaces; the cycle thaws whichever window is in front when it ends.
    void setFrozen(bool frozen) { m_frozen = frozen; }
    bool isFrozen() const { return m_frozen; }

    // Owner that the named window stands in front of, by the registry table.
    QString ownerOf(const QString& name) const;

private:
    struct Slot
    {
        WindowHandle* window = nullptr;
        QPointer<QObject> guard;
    };
    QHash<QString, Slot> m_slots;
    QHash<QString, Opener> m_openers;
    QString m_active;
    bool m_frozen = false;
};

} // namespace hq::connection
