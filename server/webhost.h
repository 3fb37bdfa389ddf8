#pragma once

#include "catalog.h"
#include "config.h"
#include "store.h"

#include <QHttpServer>
#include <QObject>
#include <QRegularExpressionMatch>

#include <optional>

namespace hq::server {

// The service's web host: the server-address document, the upgrade page and the listing pages.
class WebHost final : public QObject
{
    Q_OBJECT

public:
    WebHost(const ServerConfig& config, const Store& store, const Catalog& catalog, QObject* parent = nullptr);

    bool listen(QString* error);
    quint16 port() const { return m_port; }

private:
    // The listing a page or photo name points at (its id in the first capture), when it is published.
    std::optional<Listing> publishedListing(const QRegularExpressionMatch& match) const;
    QHttpServerResponse listing(const QString& page) const;
    QHttpServerResponse photo(const QString& file) const;

    const ServerConfig& m_config;
    const Store& m_store;
    const Catalog& m_catalog;
    QHttpServer m_http;
    quint16 m_port = 0;
};

} // namespace hq::server
