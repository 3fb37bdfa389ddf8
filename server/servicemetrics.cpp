/*
 * Builds one text block of gauge and counter samples describing the running server at the moment
 * of a scrape, from the server's config, its store and its three port handlers. Each metric is
 * written as a header followed by its samples through writeHeader and writeSample. A port handler
 * or list reader that is absent yields a zero sample rather than a missing line, so the same
 * metric names appear whether or not each part is running. The build-info sample is fixed at 1 and
 * carries its facts as labels.
 */
#include "servicemetrics.h"

#include "mainservice.h"
#include "metrics.h"
#include "photoreceiver.h"
#include "server.h"
#include "webhost.h"

namespace hq::server {

QByteArray serviceGauges(const Server& server)
{
    QByteArray out;
    const ServerConfig& c = server.config();
    // Any dialect other than PostgreSQL is labelled sqlite in the build info.
    const bool postgres = server.store().dialect() == Store::Dialect::PostgreSQL;
    writeHeader(out, "hollowquay_build_info", "gauge", "The running build: version, database kind and instance name.");
    // Free text (the protocol version and the instance name) passes through labelValue before it
    // is quoted into the label set; the database label is one of two fixed words.
    writeSample(out, "hollowquay_build_info",
                "version=\"" + labelValue(QString::fromLatin1(protocol::ProtocolVersion)) + "\",database=\"" +
                    (postgres ? "postgresql" : "sqlite") + "\",instance=\"" + labelValue(c.instanceName) + '"',
                1);

    const MainService* main = server.mainService();
    const PhotoReceiver* photos = server.photoReceiver();
    const WebHost* web = server.webHost();
    writeHeader(out, "hollowquay_open_connections", "gauge", "Connections open now, by port.");
    writeSample(out, "hollowquay_open_connections", "port=\"main\"", main ? double(main->connectionCount()) : 0);
    writeSample(out, "hollowquay_open_connections", "port=\"photo\"", photos ? photos->connectionCount() : 0);
    writeSample(out, "hollowquay_open_connections", "port=\"web\"", web ? web->connectionCount() : 0);
    writeHeader(out, "hollowquay_online_members", "gauge", "Members logged in on this instance.");
    writeSample(out, "hollowquay_online_members", {}, main ? double(main->onlineCount()) : 0);
    writeHeader(out, "hollowquay_reply_waiting_bytes", "gauge",
                "Bytes of replies written on the main port and not yet taken by the system.");
    writeSample(out, "hollowquay_reply_waiting_bytes", {}, main ? double(main->unsentReplyBytes()) : 0);
    writeHeader(out, "hollowquay_request_held_bytes", "gauge", "Bytes of requests on the main port not yet answered.");
    writeSample(out, "hollowquay_request_held_bytes", {}, main ? double(main->heldRequestBytes()) : 0);

    // The list reader is reached only through the main service, so its two samples are zero unless
    // both are present.
    const ListReader* reader = main ? main->listReader() : nullptr;
    writeHeader(out, "hollowquay_list_reader_queued_requests", "gauge",
                "List requests waiting for the list reader's thread.");
    writeSample(out, "hollowquay_list_reader_queued_requests", {}, reader ? double(reader->queued()) : 0);
    // Typed as a counter because the answered total only grows, unlike the other samples here,
    // which describe the present moment.
    writeHeader(out, "hollowquay_list_reader_answered_total", "counter", "List requests the list reader answered.");
    writeSample(out, "hollowquay_list_reader_answered_total", {}, reader ? double(reader->answered()) : 0);
    return out;
}

} // namespace hq::server
