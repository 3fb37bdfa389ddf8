#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <deque>

class QTcpSocket;

namespace hq::walk {

// The main connection between the client and the service, passed through the walk. What the service
// sends is cut into frames with the relay's own few lines; each frame (named by its code) and each
// close of the service's side is an event toward the client. Passing through, every event goes on at
// once and is told; holding, events wait until they are released one by one, so that a replay gives
// the client what it got, in the order it got it. The service's keep-alive always passes: its timing
// decides nothing.
class Relay final : public QObject
{
    Q_OBJECT

public:
    static constexpr QLatin1StringView Close{"close"};
    // A connection of the client taken, told so that a replay's steps wait for it as the walk's did.
    static constexpr QLatin1StringView Open{"open"};

    explicit Relay(QObject* parent = nullptr);
    ~Relay() override;

    // Listens on the given loopback port (0 for any) for the client; the service is at upstreamPort.
    bool listen(quint16 port, quint16 upstreamPort);
    // While the service is away the client is refused, as the service's own port would refuse it.
    void stopListening();
    quint16 port() const { return m_port; }

    void setHolding(bool holding);
    bool isHolding() const { return m_holding; }
    // The code of the next held event ("close" for a close), or empty when nothing is held.
    QString nextHeld() const;
    void releaseNext();
    int opened() const { return m_opened; }
    // The next close, and the frames held before it on the same connection are dropped: a replay
    // whose service answered sooner than in the walk it replays loses them as that walk did.
    bool releaseClose();
    // Nothing is on its way to the client: written, and taken off the client's socket.
    bool settled(const QTcpSocket* clientSocket) const;

Q_SIGNALS:
    // An event that went to the client while passing through.
    void delivered(const QString& event);

private:
    struct Pair
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        QByteArray pending; // the start of a frame not yet whole
    };
    struct Event
    {
        QPointer<QTcpSocket> client;
        QString code;
        QByteArray bytes;
    };

    void accept();
    bool updateListening();
    void readUpstream(Pair* pair, bool closing);
    void queue(Event event);
    void send(const Event& event, bool tell);

    QTcpServer m_server;
    quint16 m_port = 0;
    quint16 m_upstreamPort = 0;
    bool m_holding = false;
    bool m_serviceUp = false;
    int m_opened = 0;
    QList<Pair*> m_pairs;
    std::deque<Event> m_held;
};

} // namespace hq::walk
