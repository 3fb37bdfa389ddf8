#pragma once

#include "connection/session.h"
#include "support/scriptedpeer.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace hq::testsupport {

// A client session connected to a scripted service, for the tests of an exchange without its window.
struct ExchangeFixture
{
    // The session has member logged in; nothing is connected yet.
    explicit ExchangeFixture(const QString& member);

    // Connects the main connection; true once the service has it.
    bool connect();
    // Drops the connection from the client's side, as a lost network does.
    void lose();
    // The connection is back and the session says so, as after a reconnection.
    bool resume();
    // Everything sent since the last call; a marker body sent after them shows that all have come.
    QStringList sent();
    // The fields joined with broken bars, as the service frames a reply.
    void reply(const QStringList& fields);
    // The connection is lost after what was asked so far, whileAway runs, and the connection comes
    // back: what is sent then.
    QStringList sentAfterALoss(const std::function<void()>& whileAway = {});

    // Rows "text N" of the typed texts 0 to count - 1, each ending in one of the three halves of a
    // marker that the service refuses without an answer (columns field and ending).
    static void halfMarkerRows(int count);

    std::unique_ptr<ScriptedPeer> peer;
    std::unique_ptr<connection::ClientSession> session;
};

} // namespace hq::testsupport
