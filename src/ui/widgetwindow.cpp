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

} // namespace

// Watches the window's closing. It goes first when the window is destroyed, so that an answer that
// comes later finds the window gone.
class WindowLife final : public QObject
{
public:
    explicit WindowLife(WidgetWindow& window)
        : m_window(window)
    {
        window.m_widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window.m_widget || event->type() != QEvent::Close) {
            return false;
        }
        return m_window.handleClose(static_cast<QCloseEvent*>(event));
    }

private:
    WidgetWindow& m_window;
};

WidgetWindow::WidgetWindow(QWidget* widget, connection::ClientSession& session, connection::WindowId id)
    : WidgetWindow(widget)
{
    m_session = &session;
    m_id = id;
}

WidgetWindow::WidgetWindow(QWidget* widget)
    : m_widget(widget)
{
    makeWindowsAccessible();
    if (widget) {
        markAsProgramWindow(widget);
        m_life = std::make_unique<WindowLife>(*this);
    }
}

WidgetWindow::~WidgetWindow()
{
    m_life.reset();
    if (m_session && m_id) {
        m_session->dispatcher().removeOwner(m_widget);
        if (m_registered) {
            m_session->registry().detach(*m_id, this);
        }
    }
}

void WidgetWindow::bringToFront()
{
    if (!m_session || !m_id) {
        return;
    }
    m_session->registry().attach(*m_id, this, m_widget);
    m_registered = true;
    m_session->registry().bringToFront(*m_id);
}

QCoro::Task<bool> WidgetWindow::mayClose()
{
    co_return true;
}

bool WidgetWindow::handleClose(QCloseEvent* event)
{
    // The window manager still delivers the close request of a window that another stands in front
    // of. Such a window ignores it, as a disabled window does on the platform the program was first
    // written for, and the request brings the window in front forward instead. Only the window
    // manager's request is spontaneous: the program's own closing is left alone.
    if (event->spontaneous() && !(m_widget->isEnabled() && m_widget->isVisible())) {
        const QWidgetList front = windowsInFront(m_widget);
        if (!front.isEmpty()) {
            event->ignore();
            for (QWidget* other : front) {
                other->raise();
                other->activateWindow();
            }
            return true;
        }
    }
    if (!m_id) {
        return false;
    }
    if (!m_session || m_session->hasEnded() || m_asking) {
        // Ending at once runs no closing handling; a window already asking waits for its answer.
        if (m_asking) {
            event->ignore();
        } else {
            event->accept();
        }
        return true;
    }
    if (!std::exchange(m_closeAnswered, false)) {
        m_immediateAnswer.reset();
        m_inCloseEvent = true;
        askToClose();
        m_inCloseEvent = false;
        if (!m_immediateAnswer) {
            event->ignore();
            return true;
        }
        if (!*m_immediateAnswer) {
            closeRefused();
            event->ignore();
            return true;
        }
    }
    finishClosing();
    event->accept();
    return true;
}

QCoro::Task<> WidgetWindow::askToClose()
{
    const QPointer<WindowLife> alive = m_life.get();
    m_asking = true;
    const bool yes = co_await mayClose();
    if (!alive) {
        co_return;
    }
    m_asking = false;
    if (m_inCloseEvent) {
        // Answered at once: the close event itself goes on.
        m_immediateAnswer = yes;
        co_return;
    }
    if (!yes) {
        closeRefused();
        co_return;
    }
    m_closeAnswered = true;
    m_widget->close();
}

void WidgetWindow::finishClosing()
{
    // Gone from the registry at once, so that nothing finds the closing window in front any more.
    if (m_registered) {
        m_session->registry().detach(*m_id, this);
        m_registered = false;
    }
    closing();
    const std::optional<connection::WindowId> parent = connection::windowRow(*m_id).parent;
    if (parent && !m_session->hasEnded()) {
        m_session->registry().bringToFront(*parent);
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

} // namespace hq::ui
