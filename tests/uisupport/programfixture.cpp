/*
 * Builds the program against the fixture's scripted peer and web host, which are declared before
 * program and so exist when it is built, and spies on its ended signal.
 */
#include "programfixture.h"

#include "account/loginwindow.h"
#include "listings/mainwindow.h"

namespace hq::testsupport {

ProgramFixture::ProgramFixture(ui::Prompts* prompts)
    : program(scriptedEndpoints(web.hostAndPort(), peer.port()), prompts)
    , ended(&program, &app::ClientProgram::ended)
{}

account::LoginWindow& ProgramFixture::login()
{
    return program.loginWindow();
}

} // namespace hq::testsupport
