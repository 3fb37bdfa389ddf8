#pragma once

namespace hq::app {

// Qt's warnings go to standard error, each line named after the program; only the categories
// that are known noise on ordinary desktops are left out. QT_LOGGING_RULES and QT_MESSAGE_PATTERN
// still override both. Call before the application object is made.
void routeQtMessages();

} // namespace hq::app
