/*
 * Hands a URL to the desktop's browser through prompts, but only when the session accepts it as a
 * service URL.
 */
#include "browser.h"

#include "connection/session.h"
#include "prompts.h"

namespace hq::ui {

bool openInBrowser(Prompts& prompts, const connection::ClientSession& session, const QUrl& url)
{
    if (!session.isServiceUrl(url)) {
        return false;
    }
    prompts.openUrl(url);
    return true;
}

} // namespace hq::ui
