#include "widgetwindow.h"

#include "accessiblewindows.h"
#include "connection/session.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>

namespace hq::ui {

namespace {

constexpr const char* ProgramWindowProperty = "hqProgramWindow";

// The windows that stand in front of window: the program's own, shown, enabled and not window itself.
QWidgetList windowsInFront(const QWidget* window)
{
    QWidgetList front;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        front << modal;
        return front;
    }
    const QWidgetList all = QApplication::topLevelWidgets();
    for (QWidget* other : all) {
        if (other != window && other->isVisible() && other->isEnabled() &&
            other->property(ProgramWindowProperty).toBool()) {
            front << other;
        }
    }
    return front;
}

// The window manager still delivers the close request of a window that another stands in front of.
// Such a window ignores it, as a disabled window does on the platform the program was first written
// for, and the request brings the window in front forward instead. Only the window manager's request
// is spontaneous: the program's own closing is left alone.
class BehindCloseFilter final : public QObject
{
public:
    explicit BehindCloseFilter(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || event->type() != QEvent::Close || !event->spontaneous() ||
            (m_window->isEnabled() && m_window->isVisible())) {
            return false;
        }
        const QWidgetList front = windowsInFront(m_window);
        if (front.isEmpty()) {
            return false;
        }
        event->ignore();
        for (QWidget* other : front) {
            other->raise();
            other->activateWindow();
        }
        return true;
    }

private:
    QWidget* m_window;
};

} // namespace

WidgetWindow::WidgetWindow(QWidget* widget)
    : m_widget(widget)
{
    makeWindowsAccessible();
    if (widget) {
        markAsProgramWindow(widget);
        new BehindCloseFilter(widget);
    }
}

void markAsProgramWindow(QWidget* window)
{
    window->setProperty(ProgramWindowProperty, true);
}

void WidgetWindow::setWindowEnabled(bool enabled)
{
    if (!m_widget) {
        return;
    }
    m_widget->setEnabled(enabled);
    if (enabled) {
        return;
    }
    // Disabling a window disables the boxes open on it, and a modal box that cannot be answered
    // locks the program: whoever froze the window, its open boxes stay usable.
    const QList<QWidget*> children = m_widget->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (child->isWindow() && child->isModal() && child->isVisible()) {
            child->setEnabled(true);
        }
    }
}

void WidgetWindow::showInFrontOf(connection::WindowHandle* owner)
{
    if (!m_widget) {
        return;
    }
    auto* ownerWindow = dynamic_cast<WidgetWindow*>(owner);
    QWidget* ownerWidget = ownerWindow ? ownerWindow->windowWidget() : nullptr;
    // An owned window stays above its owner; re-parenting only when the owner changes avoids a flicker.
    if (ownerWidget && m_widget->parentWidget() != ownerWidget && m_widget->isWindow()) {
        const Qt::WindowFlags flags = m_widget->windowFlags();
        m_widget->setParent(ownerWidget, flags);
    }
    m_widget->show();
    m_widget->raise();
    m_widget->activateWindow();
}

void fixSizeAndCentre(QWidget* window)
{
    window->adjustSize();
    window->setFixedSize(window->size());
    centreOnScreen(window);
}

void centreOnScreen(QWidget* window)
{
    if (const QScreen* shown = window->screen()) {
        window->move(shown->availableGeometry().center() - window->rect().center());
    }
}

void bringToFront(connection::ClientSession& session, const QString& name, connection::WindowHandle* window,
                  QObject* guard)
{
    session.registry().attach(name, window, guard);
    session.registry().setActiveWindowName(name);
    session.registry().showWindowByName(name);
}

void forgetWindow(connection::ClientSession& session, const QString& name, connection::WindowHandle* window,
                  QObject* owner, bool registered)
{
    session.dispatcher().removeOwner(owner);
    if (registered) {
        session.registry().detach(name, window);
    }
}

} // namespace hq::ui
