#include "app/messages.h"

#include <QLoggingCategory>
#include <QtGlobal>

namespace hq::app {

void routeQtMessages()
{
    // Wayland refuses a window's own request to come to the front, which every window here makes as
    // it takes over, and says so each time. The accessibility bridge complains when a screen reader
    // asks after a window that has just closed.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.wayland.warning=false\n"
                                                    "qt.accessibility.atspi.warning=false"));
    qSetMessagePattern(QStringLiteral("hollowquay: %{if-category}%{category}: %{endif}%{message}"));
}

} // namespace hq::app
