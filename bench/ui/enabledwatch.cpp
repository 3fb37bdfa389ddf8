/*
 * Runs a callback whenever the watched control gets an enabled-change event and ends up enabled;
 * every event still passes through unchanged.
 */
#include "enabledwatch.h"

#include <QEvent>
#include <QWidget>

namespace hq::bench {

EnabledWatch::EnabledWatch(QWidget* control, std::function<void()> onEnabled)
    : QObject(control)
    , m_control(control)
    , m_onEnabled(std::move(onEnabled))
{
    control->installEventFilter(this);
}

bool EnabledWatch::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && m_control->isEnabled()) {
        m_onEnabled();
    }
    return false;
}

} // namespace hq::bench
