/*
 * Plays the profile side of a scripted service. Each body the peer receives is split on the
 * separator, and its code is checked for the NM_ or EP_ family. A reply is then built from the
 * public data fields (countries, provinces, towns, profiles) and sent back framed through the same
 * peer. Tests fill those fields, often with fillSample(), before the client asks, and list codes
 * in unanswered to leave a request hanging. The member named by a chunk-1 request is remembered
 * for the later NM_ chunks, so chunk requests are expected in order.
 */
#include "profileresponder.h"

#include "support/scriptedpeer.h"

namespace hq::test {

namespace {

// The "¦" seen in the tests' literal bodies; it splits code from fields and field from field.
const QChar Separator(0x00A6);

} // namespace

// Parented to the peer, so the responder is deleted with it; tests keep only a plain pointer to
// it.
ProfileResponder::ProfileResponder(testsupport::ScriptedPeer& peer)
    : QObject(&peer)
    , m_peer(peer)
{
    connect(&peer, &testsupport::ScriptedPeer::bodyReceived, this, &ProfileResponder::answer);
}

QString ProfileResponder::body(const QString& code, const QStringList& fields)
{
    // Code first, then each field after a separator: body("X", {"a", "b"}) gives "X¦a¦b", and no
    // fields give the code alone.
    QString out = code;
    for (const QString& field : fields) {
        out += Separator + field;
    }
    return out;
}

QStringList ProfileResponder::split(const QString& body)
{
    return body.split(Separator);
}

void ProfileResponder::fillSample()
{
    countries = {QStringLiteral("Canada"), QStringLiteral("Brazil")};
    provStates.insert(QStringLiteral("Canada"), {QStringLiteral("Quebec"), QStringLiteral("Ontario")});
    cityTowns.insert({QStringLiteral("Canada"), QStringLiteral("Ontario")},
                     {QStringLiteral("Toronto"), QStringLiteral("Ottawa")});
    profiles.insert(QStringLiteral("ann"),
                    StoredProfile{QStringLiteral("ann"), QStringLiteral("Secret1"), QStringLiteral("Ann"),
                                  QStringLiteral("Lee"), QStringLiteral("Canada"), QStringLiteral("Ontario"),
                                  QStringLiteral("Toronto"), QStringLiteral("ann@example.com"),
                                  QStringLiteral("5551234"), QStringLiteral("the old mill")});
}

void ProfileResponder::send(const QString& reply)
{
    // The test's text is ASCII and "¦", which Latin-1 and Windows-1252 encode alike.
    m_peer.sendRaw("!<!" + reply.toLatin1() + "!>!!#!");
}

void ProfileResponder::sendList(const QString& code, const QStringList& names)
{
    // A list message carries its count before the names: the sample countries give
    // "NM_COUNTRYDATA¦2¦Canada¦Brazil".
    send(body(code, QStringList{QString::number(names.size())} + names));
}

void ProfileResponder::answer(const QString& request)
{
    const QStringList fields = split(request);
    const QString code = fields.value(0);
    // Codes listed in unanswered are dropped without a reply, so the client keeps waiting; codes
    // under three characters cannot carry a family prefix.
    if (unanswered.contains(code) || code.size() < 3) {
        return;
    }
    const QString prefix = code.left(3);
    const QString name = code.mid(3);
    if (prefix != QLatin1String("NM_") && prefix != QLatin1String("EP_")) {
        return;
    }
    const bool edit = prefix == QLatin1String("EP_");

    if (name == QLatin1String("LOADCOUNTRY")) {
        sendList(prefix + QStringLiteral("COUNTRYDATA"), countries);
    } else if (name == QLatin1String("LOADPROVSTATE")) {
        sendList(prefix + QStringLiteral("PROVSTATEDATA"), provStates.value(fields.value(1)));
    } else if (name == QLatin1String("LOADCITYTOWN")) {
        sendList(prefix + QStringLiteral("CITYTOWNDATA"), cityTowns.value({fields.value(1), fields.value(2)}));
    } else if (name.startsWith(QLatin1String("LOADUSERDATA-"))) {
        // The chunk number follows the 13 characters of "LOADUSERDATA-": "LOADUSERDATA-3" gives 3,
        // and a non-number gives 0, which the switch ignores.
        const int chunk = name.mid(13).toInt();
        // NM_ names its member only in chunk 1, while EP_ names it in every chunk, so only these
        // two cases replace the remembered name; an unknown name yields an empty profile.
        if (chunk == 1 || edit) {
            m_namedMember = fields.value(1);
        }
        const StoredProfile p = profiles.value(m_namedMember);
        const QString reply = prefix + QStringLiteral("USERDATA-") + QString::number(chunk);
        switch (chunk) {
        case 1:
            // Only the EP_ first chunk leads with the user name; the NM_ one starts at the
            // password.
            send(edit ? body(reply, {p.username, p.password, p.firstName, p.lastName})
                      : body(reply, {p.password, p.firstName, p.lastName}));
            break;
        case 2:
            send(body(reply, {p.country}));
            break;
        case 3:
            send(body(reply, {p.provState}));
            break;
        case 4:
            send(body(reply, {p.cityTown, p.email, p.phone, p.locatedIn}));
            break;
        default:
            break;
        }
    } else if (name == QLatin1String("EDITUSER")) {
        // Fields 1 to 10 in StoredProfile order, missing ones empty; stored under the sent user
        // name, replacing any profile already there.
        const StoredProfile p{fields.value(1), fields.value(2), fields.value(3), fields.value(4), fields.value(5),
                              fields.value(6), fields.value(7), fields.value(8), fields.value(9), fields.value(10)};
        profiles.insert(p.username, p);
        send(body(prefix + QStringLiteral("USERDATAUPDATED")));
    }
}

} // namespace hq::test
