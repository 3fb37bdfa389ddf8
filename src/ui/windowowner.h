#pragma once

#include <QPointer>

#include <memory>
#include <utility>

namespace hq::ui {

// Owns a window that stands on its own, with no parent window to own it. The window still goes when
// it closes (Qt::WA_DeleteOnClose) or finishes; whatever is left of it goes with its owner.
template <typename Window> class WindowOwner
{
public:
    WindowOwner() = default;
    WindowOwner(const WindowOwner&) = delete;
    WindowOwner& operator=(const WindowOwner&) = delete;
    ~WindowOwner() { std::unique_ptr<Window> left(m_window.data()); }

    template <typename... Args> Window* open(Args&&... args)
    {
        std::unique_ptr<Window> previous(m_window.data());
        m_window = new Window(std::forward<Args>(args)...);
        return m_window;
    }

    Window* get() const { return m_window; }
    explicit operator bool() const { return !m_window.isNull(); }

private:
    QPointer<Window> m_window;
};

} // namespace hq::ui
