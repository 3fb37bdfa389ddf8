/*
 * Wires a client session's main connection to a ScriptedPeer on the loopback address. sent()
 * learns what arrived by sending a numbered marker command and waiting until the peer has received
 * it; bodies come in order on one connection, so everything sent before the marker is present by
 * then. lose() and resume() simulate a dropped network and a reconnection, and sentAfterALoss()
 * combines them.
 */
#include "exchangefixture.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

namespace hq::testsupport {

ExchangeFixture::ExchangeFixture(const QString& member)
    : peer(std::make_unique<ScriptedPeer>())
    , session(
          std::make_unique<connection::ClientSession>(scriptedEndpoints(QStringLiteral("127.0.0.1:1"), peer->port())))
{
    // Only the username is set; the member's other fields keep their defaults.
    session->setCurrentMember({.username = member});
}

bool ExchangeFixture::connect()
{
    session->mainSocket()->connectToHost(QHostAddress(QHostAddress::LocalHost), peer->port());
    // True only if the socket connects within five seconds and the peer then sees the client.
    return session->mainSocket()->waitForConnected(5000) && peer->waitForClient();
}

void ExchangeFixture::lose()
{
    session->mainSocket()->abort();
}

bool ExchangeFixture::resume()
{
    if (!connect()) {
        return false;
    }
    // The signal is emitted by the fixture itself because the test, not the session, reconnected.
    Q_EMIT session->resumed();
    return true;
}

QStringList ExchangeFixture::sent()
{
    // The counter is shared by every fixture, so each marker is unique: the first is
    // "TEST_MARK¦1", the next "TEST_MARK¦2".
    static int marks = 0;
    const QString mark = QStringLiteral("TEST_MARK\u00A6%1").arg(++marks);
    session->sendCommand(mark);
    if (!QTest::qWaitFor([&] { return peer->bodies().contains(mark); }, 5000)) {
        return {QStringLiteral("(the marker never arrived)")};
    }
    QStringList bodies = peer->bodies();
    peer->clearBodies();
    bodies.removeOne(mark);
    return bodies;
}

QStringList ExchangeFixture::sentAfterALoss(const std::function<void()>& whileAway)
{
    // Draining first means the result holds only what was sent after the connection came back.
    sent();
    lose();
    if (whileAway) {
        whileAway();
    }
    if (!resume()) {
        return {QStringLiteral("(the connection never came back)")};
    }
    return sent();
}

void ExchangeFixture::halfMarkerRows(int count)
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("ending");
    const QStringList endings{QStringLiteral("!<"), QStringLiteral("!>"), QStringLiteral("!#")};
    for (int field = 0; field < count; ++field) {
        // Endings cycle with the field number: field 0 gets "!<", 1 "!>", 2 "!#", 3 "!<" again.
        QTest::addRow("text %d", field) << field << endings.at(field % 3);
    }
}

void ExchangeFixture::reply(const QStringList& fields)
{
    peer->send(fields.join(QChar(0x00A6)));
}

} // namespace hq::testsupport
