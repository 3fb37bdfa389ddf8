#pragma once

#include "connection/registry.h"

#include <QPointer>
#include <QWidget>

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

} // namespace hq::ui
