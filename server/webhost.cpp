#include "webhost.h"

#include "fields.h"
#include "listen.h"
#include "pages.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QRegularExpression>
#include <QTcpServer>

namespace hq::server {

namespace {

using Status = QHttpServerResponder::StatusCode;

QHttpServerResponse page(const QString& html, Status status = Status::Ok)
{
    QHttpServerResponse response(QByteArrayLiteral("text/html; charset=utf-8"), html.toUtf8(), status);
    response.addHeader(QByteArrayLiteral("Content-Security-Policy"),
                       QByteArrayLiteral("default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; "
                                         "base-uri 'none'; form-action 'none'"));
    response.addHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    response.addHeader(QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer"));
    response.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    return response;
}

QHttpServerResponse notFound()
{
    return page(notFoundPage(), Status::NotFound);
}

} // namespace

WebHost::WebHost(const ServerConfig& config, const Store& store, const Catalog& catalog, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_store(store)
    , m_catalog(catalog)
{
    using Method = QHttpServerRequest::Method;
    m_http.route(QStringLiteral("/IntPro.txt"), Method::Get, [this] {
        // No line break after the version: the client compares it exactly.
        QHttpServerResponse response(
            QByteArrayLiteral("text/plain; charset=windows-1252"),
            (m_config.advertised() + QStringLiteral("!#!") + m_config.requiredVersion).toLatin1());
        response.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
        return response;
    });
    m_http.route(QStringLiteral("/postalisting.htm"), Method::Get,
                 [this] { return page(upgradePage(m_config.requiredVersion)); });
    m_http.route(QStringLiteral("/listings/<arg>"), Method::Get, [this](const QString& name) { return listing(name); });
    m_http.route(QStringLiteral("/photos/<arg>"), Method::Get, [this](const QString& name) { return photo(name); });
    m_http.setMissingHandler(
        [](const QHttpServerRequest&, QHttpServerResponder&& responder) { notFound().write(std::move(responder)); });
}

bool WebHost::listen(QString* error)
{
    // Bound through our own listener so that a failure can be told apart and explained.
    auto* server = new QTcpServer(&m_http);
    if (!listenOn(*server, m_config.listenAddress, m_config.webPort, QStringLiteral("web host"), error)) {
        delete server;
        return false;
    }
    m_http.bind(server);
    m_port = server->serverPort();
    return true;
}

std::optional<Listing> WebHost::publishedListing(const QRegularExpressionMatch& match) const
{
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const auto id = parseId(match.captured(1));
    auto l = id ? m_store.listing(*id) : std::nullopt;
    if (!l || !l->published) {
        return std::nullopt;
    }
    return l;
}

QHttpServerResponse WebHost::listing(const QString& name) const
{
    static const QRegularExpression Pattern(QStringLiteral("^([0-9]{1,18})(-printable)?\\.htm$"));
    const auto match = Pattern.match(name);
    const auto l = publishedListing(match);
    if (!l) {
        return notFound();
    }
    const auto seller = m_store.memberById(l->memberId);
    if (!seller) {
        return notFound();
    }
    return page(listingPage(*l, seller->profile, m_catalog, m_store.photoSlots(l->id), match.hasCaptured(2)));
}

QHttpServerResponse WebHost::photo(const QString& name) const
{
    static const QRegularExpression Pattern(QStringLiteral("^([0-9]{1,18})-([1-4])\\.jpg$"));
    const auto match = Pattern.match(name);
    const auto l = publishedListing(match);
    if (!l) {
        return notFound();
    }
    const auto image = m_store.photo(l->id, match.captured(2).toInt());
    if (!image) {
        return notFound();
    }
    QHttpServerResponse response(image->mimeType, image->bytes);
    response.addHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    response.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    return response;
}

} // namespace hq::server
