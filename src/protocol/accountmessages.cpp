// The messages of connecting, logging in and e-mail verification.
#include "messagefields.h"
#include "protocol.h"

namespace hq::protocol {

using namespace fields;

QString Ping::encode() const
{
    // Ping goes out through request() while PingRequest, just below, goes out through reply();
    // neither carries fields, so only the code tells them apart.
    return request(code::Ping);
}

QString PingRequest::encode() const
{
    return reply(code::PingRequest);
}

QString Reconnect::encode() const
{
    return request(code::Reconnect, {username});
}

QString Login::encode() const
{
    // The user name goes in field 1 and the password in field 2, the positions Login::decode reads
    // back.
    return request(code::Login, {username, password});
}

QString RequestPass::encode() const
{
    return request(code::RequestPass, {username});
}

QString LoginGood::encode() const
{
    // The eight profile values go out in this fixed order, and LoginGood::decode reads them from
    // fields 1 to 8 in the same order, so a new value must be added at the same place in both.
    return reply(code::LoginGood, {username, firstName, lastName, cityTown, provState, country, phone, email});
}

QString LoginBad::encode() const
{
    return reply(code::LoginBad);
}

QString Logout::encode() const
{
    // A Logout that holds a user name is built as a request with that one field; one without a
    // name is built as a reply with no fields.
    return username ? request(code::Logout, {*username}) : reply(code::Logout);
}

QString Everify::encode() const
{
    return reply(code::Everify);
}

QString EverifyBad::encode() const
{
    return reply(code::EverifyBad);
}

QString EverifyCheck::encode() const
{
    return request(code::EverifyCheck, {username, verifyCode});
}

QString RequestEverify::encode() const
{
    return request(code::RequestEverify, {username});
}

std::optional<Ping> Ping::decode(const WireMessage& m)
{
    // Each decode first checks the code with is() and yields nullopt for any other code, so
    // several decoders can be tried in turn on one WireMessage.
    return is(m, code::Ping) ? std::optional<Ping>(Ping{}) : std::nullopt;
}

std::optional<PingRequest> PingRequest::decode(const WireMessage& m)
{
    return is(m, code::PingRequest) ? std::optional<PingRequest>(PingRequest{}) : std::nullopt;
}

std::optional<Reconnect> Reconnect::decode(const WireMessage& m)
{
    return is(m, code::Reconnect) ? std::optional<Reconnect>(Reconnect{m.field(1)}) : std::nullopt;
}

std::optional<Login> Login::decode(const WireMessage& m)
{
    return is(m, code::Login) ? std::optional<Login>(Login{m.field(1), m.field(2)}) : std::nullopt;
}

std::optional<RequestPass> RequestPass::decode(const WireMessage& m)
{
    return is(m, code::RequestPass) ? std::optional<RequestPass>(RequestPass{m.field(1)}) : std::nullopt;
}

std::optional<LoginGood> LoginGood::decode(const WireMessage& m)
{
    if (!is(m, code::LoginGood)) {
        return std::nullopt;
    }
    return LoginGood{m.field(1), m.field(2), m.field(3), m.field(4), m.field(5), m.field(6), m.field(7), m.field(8)};
}

std::optional<LoginBad> LoginBad::decode(const WireMessage& m)
{
    return is(m, code::LoginBad) ? std::optional<LoginBad>(LoginBad{}) : std::nullopt;
}

std::optional<Logout> Logout::decode(const WireMessage& m)
{
    if (!is(m, code::Logout)) {
        return std::nullopt;
    }
    // Any field at all becomes the user name from field 1; a Logout with no fields, as encode
    // builds it without a name, decodes with username empty, so both forms survive a round trip.
    return Logout{m.fieldCount() > 0 ? std::optional<QString>(m.field(1)) : std::nullopt};
}

std::optional<Everify> Everify::decode(const WireMessage& m)
{
    return is(m, code::Everify) ? std::optional<Everify>(Everify{}) : std::nullopt;
}

std::optional<EverifyBad> EverifyBad::decode(const WireMessage& m)
{
    return is(m, code::EverifyBad) ? std::optional<EverifyBad>(EverifyBad{}) : std::nullopt;
}

std::optional<EverifyCheck> EverifyCheck::decode(const WireMessage& m)
{
    return is(m, code::EverifyCheck) ? std::optional<EverifyCheck>(EverifyCheck{m.field(1), m.field(2)}) : std::nullopt;
}

std::optional<RequestEverify> RequestEverify::decode(const WireMessage& m)
{
    return is(m, code::RequestEverify) ? std::optional<RequestEverify>(RequestEverify{m.field(1)}) : std::nullopt;
}

QList<TypedText> Login::typedTexts() const
{
    // The user name is never the last field here, and names that end so do log in.
    return {{u"txtPassword", password}};
}

// Only the user name is listed as typed text here.
QList<TypedText> RequestPass::typedTexts() const
{
    return {{u"txtUsername", username}};
}

QList<TypedText> EverifyCheck::typedTexts() const
{
    // Only the verification code is listed as typed text, not the user name sent with it.
    return {{u"txtCode", verifyCode}};
}

} // namespace hq::protocol
