#pragma once

#include <QByteArray>

namespace hq::server {

class Server;

// The gauges of a running service, read at each scrape: what it holds now rather than what it counted.
QByteArray serviceGauges(const Server& server);

} // namespace hq::server
