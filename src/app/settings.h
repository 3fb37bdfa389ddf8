#pragma once

#include <QString>

namespace hq::app {

// The web host goes between "http://" and a fixed path, so it may name a host and a port and
// nothing else: no scheme, user, path, query or fragment.
bool isValidWebHost(const QString& text);

// The setting service/webHost of organisation "Hollowquay", application "hollowquay"; the default
// when it is not set.
QString storedWebHost();

} // namespace hq::app
