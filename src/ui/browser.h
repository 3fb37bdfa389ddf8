#pragma once

#include <QUrl>

namespace hq::connection {
class ClientSession;
}

namespace hq::ui {

class Prompts;

// Opens a page of the service in the desktop's browser; any other URL is refused.
bool openInBrowser(Prompts& prompts, const connection::ClientSession& session, const QUrl& url);

} // namespace hq::ui
