#pragma once

#include "connection/session.h"
#include "listings/core/addedlistings.h"
#include "listings/mainwindow.h"
#include "support/documentserver.h"
#include "support/scriptedpeer.h"
#include "uisupport/recordingprompts.h"

#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace hq::test {

// A logged-in client against the scripted peer, with its main window loaded and its list served.
class ListingFixture
{
public:
    static constexpr QChar Bar = QChar(0x00A6);

    void setUp();
    void tearDown();

    // One body made of its parts, joined by the separator.
    static QString body(const QStringList& parts) { return parts.join(Bar); }
    void send(const QStringList& parts);
    // Everything the client sent since the last call, in order: a PING written after it marks the end.
    QStringList sent();
    // Waits for a body starting with prefix among those sent since the last call to sent().
    bool waitFor(const QString& prefix, int timeoutMs = 5000);
    // Serves the main window's refresh with no rows, so that its buttons are active.
    void serveEmptyList();

    // The photo receiver: every connection it accepted, and all bytes received on them.
    QByteArray photoBytes() const;
    int photoConnections() const { return int(photoClients.size()); }
    bool photoClientOpen() const;

    std::unique_ptr<testsupport::ScriptedPeer> peer;
    // Names the peer as the server, for a connection cycle a test runs.
    std::unique_ptr<testsupport::DocumentServer> documents;
    std::unique_ptr<QTcpServer> photoReceiver;
    QList<QPointer<QTcpSocket>> photoClients;
    QByteArray received;
    std::unique_ptr<connection::ClientSession> session;
    std::unique_ptr<listings::AddedListings> added;
    connection::ProgramServices services;
    std::unique_ptr<RecordingPrompts> prompts;
    QPointer<listings::MainWindow> mainWindow;
};

template <typename T> T* child(QWidget* window, const QString& name)
{
    return window ? window->findChild<T*>(name) : nullptr;
}

} // namespace hq::test
