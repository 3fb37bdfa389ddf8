#pragma once

#include "catalog.h"
#include "config.h"
#include "listen.h"
#include "store.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRegularExpressionMatch>
#include <QTimer>

#include <list>
#include <optional>

class QTcpSocket;

namespace hq::server {

// One answer of the web host.
struct WebResponse
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
};

// The service's web host: the server-address document, the upgrade page and the listing pages. A
// small HTTP/1.1 host over Boost.Beast's strict request parser, so that every exchange is bounded:
// a request's line, headers and body together, the time from its first byte until its answer has
// been taken, the requests of one connection and the connections of each client.
class WebHost final : public QObject
{
    Q_OBJECT

public:
    WebHost(const ServerConfig& config, const Store& store, const Catalog& catalog, QObject* parent = nullptr);
    ~WebHost() override;

    bool listen(QString* error);
    void close();
    quint16 port() const { return m_listener.port(); }
    int connectionCount() const { return m_listener.count(); }

private:
    struct Client
    {
        QPointer<QTcpSocket> socket;
        QHostAddress group;
        QByteArray buffer;
        QElapsedTimer waiting; // since the connection opened or the last answer was taken
        int answered = 0;
    };

    void accept(QTcpSocket* socket);
    // The port is full: the oldest connection still waiting for its request, of the address that
    // holds the most connections, gives its slot to a newcomer from an address that holds fewer.
    bool makeRoom(int held);
    void serve(Client& client);
    // Answers one complete request at the front of the buffer; false when it is not complete yet
    // or the connection is to close.
    bool answerOne(Client& client);
    void reply(Client& client, const WebResponse& response, bool head, bool keepOpen);
    void sweep();
    void reap();

    WebResponse route(const QString& path) const;
    // The listing a page or photo name points at (its id in the first capture), when it is published.
    std::optional<Listing> publishedListing(const QRegularExpressionMatch& match) const;
    WebResponse listing(const QString& page) const;
    WebResponse photo(const QString& file) const;

    const ServerConfig& m_config;
    const Store& m_store;
    const Catalog& m_catalog;
    Listener m_listener;
    QTimer m_sweep;
    std::list<Client> m_clients; // oldest first
    QElapsedTimer m_lastDisplacedReport;
};

} // namespace hq::server
