/*
 * Filters the watched widget's events and calls the callback on each EnabledChange after which the
 * widget is enabled; the filter always returns false, so the widget still gets every event.
 */
#include "enabledwatch.h"

#include <QEvent>
#include <QWidget>

namespace hq::testsupport {

EnabledWatch::EnabledWatch(QWidget* control, std::function<void()> onEnabled, QObject* parent)
    : QObject(parent)
    , m_control(control)
    , m_onEnabled(std::move(onEnabled))
{
    control->installEventFilter(this);
}

bool EnabledWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_control && event->type() == QEvent::EnabledChange && m_control->isEnabled()) {
        m_onEnabled();
    }
    return false;
}

} // namespace hq::testsupport
