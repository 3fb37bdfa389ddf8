#pragma once

#include "windowtable.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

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

// The registry of the open windows, and the window in front. Which window disables which, and in
// front of which it stands, comes from the window table.
class WindowRegistry
{
public:
    using Opener = std::function<void()>;

    static const QStringList& names() { return windowNames(); }

    // A window registers itself when it loads and leaves when it is destroyed; guard is its QObject.
    void attach(WindowId id, WindowHandle* window, QObject* guard);
    void detach(WindowId id, WindowHandle* window);
    WindowHandle* window(WindowId id) const;

    // Opens a window that is not open yet (its Load then registers it).
    void setOpener(WindowId id, Opener opener);

    std::optional<WindowId> activeWindow() const { return m_active; }
    void setActiveWindow(std::optional<WindowId> id) { m_active = id; }
    // The registry name of the window in front; empty when there is none.
    QString activeWindowName() const { return m_active ? windowName(*m_active) : QString(); }
    // A name that is not in the table leaves no window in front.
    void setActiveWindowName(QStringView name) { m_active = windowIdFromName(name); }

    // Disables the windows behind the given one, shows it in front of its owner and enables it.
    void showWindow(WindowId id);
    // The same by name; unknown names (compared exactly) do nothing.
    void showWindowByName(QStringView name);
    // The given window becomes the one in front, and is shown.
    void bringToFront(WindowId id);

    // While the connection cycle runs, a window brought to the front stays frozen like the one it
    // replaces; the cycle thaws whichever window is in front when it ends.
    void setFrozen(bool frozen) { m_frozen = frozen; }
    bool isFrozen() const { return m_frozen; }

private:
    struct Slot
    {
        WindowHandle* window = nullptr;
        QPointer<QObject> guard;
    };
    QHash<WindowId, Slot> m_slots;
    QHash<WindowId, Opener> m_openers;
    std::optional<WindowId> m_active;
    bool m_frozen = false;
};

} // namespace hq::connection
