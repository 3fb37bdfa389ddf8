#pragma once

#include <QObject>
#include <QStringList>

#include <utility>

class QSocketNotifier;
struct pg_conn;

namespace hq::server {

// A connection to PostgreSQL that only listens, driven by the event loop through libpq itself: Qt's
// driver keeps no watch on its connection, so a listener that was cut stayed deaf without a word.
// Here a cut is noticed as soon as the socket says so.
class NotificationListener final : public QObject
{
    Q_OBJECT

public:
    // The libpq connection parameters, as keyword and value.
    explicit NotificationListener(QList<std::pair<QByteArray, QByteArray>> parameters, QObject* parent = nullptr);
    ~NotificationListener() override;
    Q_DISABLE_COPY_MOVE(NotificationListener)

    // Listens on the channel from now on, connecting first when there is no connection.
    bool listen(const QString& channel, QString* error);
    bool isConnected() const { return m_connection != nullptr; }
    // A new connection that listens on every channel listened on before.
    bool reconnect(QString* error);

Q_SIGNALS:
    void notified(const QString& channel, const QString& payload);
    // The connection was cut; nothing is heard until reconnect().
    void lost();

private:
    bool connectNow(QString* error);
    bool runListen(const QString& channel, QString* error);
    void readable();
    void disconnectNow();

    QList<std::pair<QByteArray, QByteArray>> m_parameters;
    QStringList m_channels;
    pg_conn* m_connection = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace hq::server
