/*
 * Keeps a libpq connection that only runs LISTEN, watched by a QSocketNotifier so that
 * notifications and cuts are handled from the event loop. listen records a channel and either
 * connects or runs LISTEN on the live connection, and reconnect opens a fresh connection and
 * replays every recorded channel. When the socket turns readable, readable consumes input and
 * emits notified for each queued notification. After a failed read it tears the connection down
 * and emits lost. The notifier and the connection are released together by disconnectNow.
 */
#include "notifications.h"

#include <QSocketNotifier>

#include <libpq-fe.h>

#include <vector>

namespace hq::server {

NotificationListener::NotificationListener(QList<std::pair<QByteArray, QByteArray>> parameters, QObject* parent)
    : QObject(parent)
    , m_parameters(std::move(parameters))
{}

NotificationListener::~NotificationListener()
{
    disconnectNow();
}

bool NotificationListener::connectNow(QString* error)
{
    disconnectNow();
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [keyword, value] : std::as_const(m_parameters)) {
        keywords.push_back(keyword.constData());
        values.push_back(value.constData());
    }
    // PQconnectdbParams reads both arrays up to a null keyword; the pointers stay valid because
    // m_parameters outlives the call.
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // The final 0 keeps a dbname value from being expanded as a connection string.
    PGconn* connection = PQconnectdbParams(keywords.data(), values.data(), 0);
    if (PQstatus(connection) != CONNECTION_OK) {
        *error = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
        // A failed attempt still allocates a PGconn, which is freed here.
        PQfinish(connection);
        return false;
    }
    m_connection = connection;
    // The notifier watches the connection's socket for reads and is deleted before PQfinish closes
    // that socket.
    m_notifier = new QSocketNotifier(qintptr(PQsocket(connection)), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NotificationListener::readable);
    return true;
}

void NotificationListener::disconnectNow()
{
    // The notifier goes before its socket does.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_connection != nullptr) {
        PQfinish(m_connection);
        m_connection = nullptr;
    }
}

bool NotificationListener::runListen(const QString& channel, QString* error)
{
    const QByteArray name = channel.toUtf8();
    // Quoting as an identifier keeps the channel's case, e.g. Sessions becomes "Sessions"; libpq
    // allocates the result, freed with PQfreemem.
    char* quoted = PQescapeIdentifier(m_connection, name.constData(), size_t(name.size()));
    if (quoted == nullptr) {
        *error = QString::fromUtf8(PQerrorMessage(m_connection)).trimmed();
        return false;
    }
    PGresult* result = PQexec(m_connection, (QByteArray("LISTEN ") + quoted).constData());
    PQfreemem(quoted);
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok) {
        *error = QString::fromUtf8(PQerrorMessage(m_connection)).trimmed();
    }
    PQclear(result);
    // What arrived with the answer would otherwise wait for the socket's next word.
    if (ok) {
        // readable may disconnect, for a failed read or from a slot of notified, which the final
        // check turns into failure.
        readable();
    }
    return ok && m_connection != nullptr;
}

bool NotificationListener::listen(const QString& channel, QString* error)
{
    // Kept even when it cannot listen yet, so that reconnect() does.
    if (!m_channels.contains(channel)) {
        m_channels << channel;
    }
    if (m_connection == nullptr) {
        // Without a connection, reconnect connects and listens on every recorded channel, this one
        // included.
        return reconnect(error);
    }
    return runListen(channel, error);
}

bool NotificationListener::reconnect(QString* error)
{
    if (!connectNow(error)) {
        return false;
    }
    for (const QString& channel : std::as_const(m_channels)) {
        if (!runListen(channel, error)) {
            // One failing LISTEN drops the whole connection rather than keep a partial set of
            // channels.
            disconnectNow();
            return false;
        }
    }
    return true;
}

void NotificationListener::readable()
{
    if (m_connection == nullptr) {
        return;
    }
    // On a cut libpq closes the socket itself: the notifier must not watch it after that.
    if (PQconsumeInput(m_connection) == 0 || PQstatus(m_connection) != CONNECTION_OK) {
        disconnectNow();
        Q_EMIT lost();
        return;
    }
    while (PGnotify* n = PQnotifies(m_connection)) {
        const QString channel = QString::fromUtf8(n->relname);
        const QString payload = QString::fromUtf8(n->extra);
        PQfreemem(n);
        Q_EMIT notified(channel, payload);
        // A slot of notified may have led to disconnectNow, so the connection is checked before
        // PQnotifies is called again.
        if (m_connection == nullptr) {
            return;
        }
    }
}

} // namespace hq::server
