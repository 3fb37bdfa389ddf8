/*
 * Maps each window id to its handle and a QObject guard, and keeps openers for windows not yet
 * open. showWindow disables the windows its table row lists, opens the target through its opener
 * when window() finds none, then shows it in front of its row's owner and either freezes or
 * enables it.
 */
#include "registry.h"

#include <QObject>

namespace hq::connection {

void WindowRegistry::attach(WindowId id, WindowHandle* window, QObject* guard)
{
    m_slots.insert(id, Slot{window, guard});
}

void WindowRegistry::detach(WindowId id, WindowHandle* window)
{
    const auto it = m_slots.constFind(id);
    // Only the handle that is registered leaves, so a late detach from an older window does not
    // drop a newer one attached under the same id.
    if (it != m_slots.cend() && it->window == window) {
        m_slots.remove(id);
    }
}

WindowHandle* WindowRegistry::window(WindowId id) const
{
    const auto it = m_slots.constFind(id);
    // A destroyed guard clears its QPointer, so a window that never detached reads as closed.
    if (it == m_slots.cend() || !it->guard) {
        return nullptr;
    }
    return it->window;
}

void WindowRegistry::setOpener(WindowId id, Opener opener)
{
    m_openers.emplace(id, std::move(opener));
}

void WindowRegistry::bringToFront(WindowId id)
{
    m_active = id;
    showWindow(id);
}

void WindowRegistry::showWindowByName(QStringView name)
{
    if (const std::optional<WindowId> id = windowIdFromName(name)) {
        showWindow(*id);
    }
}

void WindowRegistry::showWindow(WindowId id)
{
    const WindowRow& row = windowRow(id);
    for (const std::optional<WindowId>& behind : row.disables) {
        if (!behind) {
            continue;
        }
        if (WindowHandle* w = window(*behind)) {
            w->setWindowEnabled(false);
        }
    }
    WindowHandle* target = window(id);
    if (!target) {
        const auto opener = m_openers.constFind(id);
        if (opener != m_openers.cend() && *opener) {
            (*opener)();
        }
        // The opener is expected to attach the window as it loads, so looking again picks it up.
        target = window(id);
    }
    if (!target) {
        return;
    }
    target->showInFrontOf(row.inFrontOf ? window(*row.inFrontOf) : nullptr);
    if (m_frozen) {
        target->freezeForReconnect();
    } else {
        target->setWindowEnabled(true);
    }
}

} // namespace hq::connection
