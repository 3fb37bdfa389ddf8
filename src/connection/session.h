#pragma once

#include "dispatcher.h"
#include "protocol/buildconstants.h"
#include "protocol/protocol.h"
#include "protocol/wire.h"
#include "registry.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class QTcpSocket;

namespace hq::connection {

using protocol::MemberProfile;

// Where the client finds the service. The ports are fixed in the program; tests pass others.
struct Endpoints
{
    QString webHost = QString::fromLatin1(protocol::DefaultWebHost);
    quint16 mainPort = 420;
    quint16 photoPort = 840;
    std::chrono::milliseconds fetchTimeout{4000};
};

// The program-wide state: one per client, created by main() and handed to every window.
class ClientSession : public QObject
{
    Q_OBJECT

public:
    explicit ClientSession(Endpoints endpoints, QObject* parent = nullptr);
    ~ClientSession() override;

    const Endpoints& endpoints() const { return m_endpoints; }
    QTcpSocket* mainSocket() const { return m_main; }
    QTcpSocket* photoSocket() const { return m_photo; }
    // Who holds the photo connection, and who waits for it, in order: one listing's photos at a time.
    struct PhotoTurn
    {
        QPointer<QObject> holder;
        QList<QPointer<QObject>> waiting;
    };
    PhotoTurn& photoTurn() { return m_photoTurn; }
    Dispatcher& dispatcher() { return m_dispatcher; }
    WindowRegistry& registry() { return m_registry; }
    protocol::Reassembler& reassembler() { return m_reassembler; }

    // The member logged in on this client; empty between a logout and the next login.
    const MemberProfile& currentMember() const { return m_currentMember; }
    void setCurrentMember(const MemberProfile& member);
    // The service's address as its web host names it.
    const QString& serverAddress() const { return m_serverAddress; }
    void setServerAddress(const QString& address);

    bool isConnected() const;

    // Frames and writes one body while the main connection is connected; drops it otherwise. A body
    // whose last field ends in half a marker is never sent, connected or not, and false is returned:
    // the other side would join it with the end marker and lose the frame.
    bool sendCommand(QStringView body);
    bool sendCommand(QStringView codeWithSeparator, const QStringList& fields);
    template <typename Message> bool send(const Message& message) { return sendCommand(protocol::encode(message)); }

    // "http://" + web host + path, exactly as the pages are named.
    QUrl webUrl(const QString& path) const;
    // Only pages of the configured web host over plain http are ever opened.
    bool isServiceUrl(const QUrl& url) const;
    // The page of one listing; the id is percent-encoded so that it can only name a page.
    QUrl listingUrl(const QString& listingId, bool printable) const;

    // Ends the program at once: windows go, connections close, no closing handling runs.
    void endProgram();
    void setEndProgramHandler(std::function<void()> handler) { m_endProgram = std::move(handler); }
    bool hasEnded() const { return m_ended; }

    // Runs the receive loop on bytes as they came off the main connection.
    void receive(QByteArrayView data);

Q_SIGNALS:
    // A reconnection has told the server again who is logged in: what was asked on the lost
    // connection and never answered may be asked again, and what is sent from now on counts.
    void resumed();
    void currentMemberChanged();
    void serverAddressChanged();

private:
    Endpoints m_endpoints;
    MemberProfile m_currentMember;
    QString m_serverAddress;
    QTcpSocket* m_main;
    QTcpSocket* m_photo;
    PhotoTurn m_photoTurn;
    Dispatcher m_dispatcher;
    WindowRegistry m_registry;
    protocol::Reassembler m_reassembler;
    std::function<void()> m_endProgram;
    bool m_ended = false;
};

} // namespace hq::connection
