#pragma once

#include "connection/session.h"
#include "photoreceiver.h"
#include "support/documentserver.h"
#include "support/scriptedpeer.h"

#include <QString>

namespace hq::phototest {

// The main peer, the photo receiver, a web host naming them and a client session connected to
// them, on loopback.
class PhotoRig
{
public:
    PhotoRig();

    // Connects the session's main connection; false when that fails.
    bool connectMain();
    // Answers every "<prefix>UPLOADPHOTO-n" request with "<prefix>STARTUPLOAD-n", the upload id
    // idLetter + n and the requested file name as the upload name.
    void answerUploadRequests(const QString& prefix, const QString& idLetter);

    testsupport::ScriptedPeer peer;
    PhotoReceiver receiver;
    testsupport::DocumentServer documents;
    connection::ClientSession session;
};

} // namespace hq::phototest
