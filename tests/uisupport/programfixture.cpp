#include "programfixture.h"

#include "account/loginwindow.h"
#include "listings/mainwindow.h"

namespace hq::testsupport {

ProgramFixture::ProgramFixture(ui::Prompts* prompts)
    : program(endpoints(web.hostAndPort(), peer.port()), prompts)
    , ended(&program, &app::ClientProgram::ended)
{}

connection::Endpoints ProgramFixture::endpoints(const QString& webHost, quint16 port)
{
    connection::Endpoints out;
    out.webHost = webHost;
    out.mainPort = port;
    return out;
}

account::LoginWindow& ProgramFixture::login()
{
    return program.loginWindow();
}

} // namespace hq::testsupport
