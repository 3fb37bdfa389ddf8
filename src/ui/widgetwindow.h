#pragma once

#include "connection/registry.h"

#include <QPointer>
#include <QWidget>

namespace hq::connection {
class ClientSession;
}

namespace hq::ui {

// A top-level widget as the registry and the connection cycle see it.
class WidgetWindow : public connection::WindowHandle
{
public:
    explicit WidgetWindow(QWidget* widget);

    void setWindowEnabled(bool enabled) override;
    void showInFrontOf(connection::WindowHandle* owner) override;

    QWidget* windowWidget() const { return m_widget; }

private:
    QPointer<QWidget> m_widget;
};

// The program's windows that can stand in front of another: every WidgetWindow, and the progress
// window of a reconnection.
void markAsProgramWindow(QWidget* window);

// How a window takes its place: its laid-out size fixed, centred on the screen; then, at its Load,
// registered by name and brought to the front.
void fixSizeAndCentre(QWidget* window);
void centreOnScreen(QWidget* window);
void bringToFront(connection::ClientSession& session, const QString& name, connection::WindowHandle* window,
                  QObject* guard);
// And how it leaves: its messages and its registry entry go with it.
void forgetWindow(connection::ClientSession& session, const QString& name, connection::WindowHandle* window,
                  QObject* owner, bool registered);

} // namespace hq::ui
