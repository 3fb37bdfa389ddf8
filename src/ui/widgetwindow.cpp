#include "widgetwindow.h"

#include "accessiblewindows.h"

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

} // namespace hq::ui
