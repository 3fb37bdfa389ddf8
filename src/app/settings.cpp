#include "settings.h"

#include "protocol/buildconstants.h"

#include <QSettings>
#include <QUrl>

namespace hq::app {

bool isValidWebHost(const QString& text)
{
    if (text.isEmpty() || text.endsWith(u':')) {
        return false;
    }
    for (const QChar c : text) {
        if (c.isSpace() || c == u'/' || c == u'\\' || c == u'?' || c == u'#' || c == u'@') {
            return false;
        }
    }
    const QUrl url(QStringLiteral("http://") + text, QUrl::StrictMode);
    // port() is -1 when no port is given, so "example.org:8080" passes and "example.org:0" fails.
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() && url.path().isEmpty() &&
           !url.hasQuery() && !url.hasFragment() && (url.port() == -1 || url.port() > 0);
}

QString storedWebHost()
{
    const QSettings settings(QStringLiteral("Hollowquay"), QStringLiteral("hollowquay"));
    return settings.value(QStringLiteral("service/webHost"), QString::fromLatin1(protocol::DefaultWebHost)).toString();
}

} // namespace hq::app
