#pragma once

#include "app/clientprogram.h"
#include "support/documentserver.h"
#include "support/scriptedpeer.h"

#include <QSignalSpy>

namespace hq::account {
class LoginWindow;
}

namespace hq::testsupport {

// A whole client in-process, against a scripted server and web host; prompts null for the program's
// own boxes.
class ProgramFixture
{
public:
    explicit ProgramFixture(ui::Prompts* prompts = nullptr);

    account::LoginWindow& login();

    ScriptedPeer peer;
    DocumentServer web;
    app::ClientProgram program;
    QSignalSpy ended;
};

} // namespace hq::testsupport
