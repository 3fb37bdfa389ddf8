#pragma once

#include "connection/registry.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace hq::connection {
class ClientSession;
}

namespace hq::ui {

class WindowLife;

// A top-level widget as the registry and the connection cycle see it, and how each of the program's
// windows lives: registered under its id at its Load, gone from the registry and the dispatcher when
// it is destroyed, and, when it closes, its parent brought back to the front. When the program ends
// at once, no closing handling runs.
class WidgetWindow : public connection::WindowHandle
{
public:
    WidgetWindow(QWidget* widget, connection::ClientSession& session, connection::WindowId id);
    // A window outside the registry's lifecycle, as tests stand one in.
    explicit WidgetWindow(QWidget* widget);
    ~WidgetWindow() override;

    void setWindowEnabled(bool enabled) override;
    void showInFrontOf(connection::WindowHandle* owner) override;

    QWidget* windowWidget() const { return m_widget; }

protected:
    // The window's Load: registered under its id, then made the window in front and shown.
    void bringToFront();
    bool isRegistered() const { return m_registered; }

    // Asked first when the window is closed by any way but the end of the program; false keeps it
    // open. It may wait for the member's answer: the window then closes once the answer is yes.
    virtual QCoro::Task<bool> mayClose();
    // The window stays open after mayClose() said no.
    virtual void closeRefused() {}
    // The window's own closing handling, before its parent comes back to the front.
    virtual void closing() {}

private:
    friend class WindowLife;

    // True when the close event has been handled here.
    bool handleClose(QCloseEvent* event);
    QCoro::Task<> askToClose();
    void finishClosing();

    QPointer<QWidget> m_widget;
    QPointer<connection::ClientSession> m_session;
    std::optional<connection::WindowId> m_id;
    std::unique_ptr<WindowLife> m_life;
    bool m_registered = false;
    bool m_asking = false;
    bool m_closeAnswered = false;
    bool m_inCloseEvent = false;
    std::optional<bool> m_immediateAnswer;
};

// The program's windows that can stand in front of another: every WidgetWindow, and the progress
// window of a reconnection.
void markAsProgramWindow(QWidget* window);

// How a window takes its place: its laid-out size fixed, centred on the screen.
void fixSizeAndCentre(QWidget* window);
void centreOnScreen(QWidget* window);

} // namespace hq::ui
