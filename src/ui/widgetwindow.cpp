#include "widgetwindow.h"

#include "accessiblewindows.h"
#include "connection/session.h"

#include <QScreen>

namespace hq::ui {

WidgetWindow::WidgetWindow(QWidget* widget)
    : m_widget(widget)
{
    makeWindowsAccessible();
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
