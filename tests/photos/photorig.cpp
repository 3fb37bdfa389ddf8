/*
 * Wires a loopback rig in which the session's endpoints are built from the document server's host
 * and the peer's and receiver's ports. Those ports are read while session is being initialised, so
 * peer, receiver and documents must stay declared before session. connectMain opens the main
 * connection, and answerUploadRequests installs a responder on the peer for photo upload requests.
 */
#include "photorig.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace hq::phototest {

namespace {

connection::Endpoints rigEndpoints(const QString& webHost, quint16 mainPort, quint16 photoPort)
{
    connection::Endpoints endpoints;
    endpoints.webHost = webHost;
    endpoints.mainPort = mainPort;
    endpoints.photoPort = photoPort;
    return endpoints;
}

} // namespace

PhotoRig::PhotoRig()
    : session(rigEndpoints(documents.hostAndPort(), peer.port(), receiver.port()))
{
    session.setServerAddress(QStringLiteral("127.0.0.1"));
}

bool PhotoRig::connectMain()
{
    session.mainSocket()->connectToHost(QHostAddress(QHostAddress::LocalHost), peer.port());
    // Succeeds only when the socket connects within 5 s and the peer has also seen the client.
    return session.mainSocket()->waitForConnected(5000) && peer.waitForClient();
}

void PhotoRig::answerUploadRequests(const QString& prefix, const QString& idLetter)
{
    const QChar separator(0x00A6);
    QObject::connect(&peer, &testsupport::ScriptedPeer::bodyReceived, &peer,
                     [this, prefix, idLetter, separator](const QString& body) {
                         const QString request = prefix + QStringLiteral("UPLOADPHOTO-");
                         // Completion messages also start with the request text, so any body
                         // containing "-DONE" is skipped rather than answered again.
                         if (!body.startsWith(request) || body.contains(QStringLiteral("-DONE"))) {
                             return;
                         }
                         // The slot is the single character after the request text. For example,
                         // "CP_UPLOADPHOTO-2¦E5¦back.jpg" with idLetter "P" is answered with
                         // "CP_STARTUPLOAD-2¦P2¦back.jpg", where section(separator, 2) takes
                         // everything from the file name onward.
                         const QString slot = body.mid(request.size(), 1);
                         peer.send(prefix + QStringLiteral("STARTUPLOAD-") + slot + separator + idLetter + slot +
                                   separator + body.section(separator, 2));
                     });
}

} // namespace hq::phototest
