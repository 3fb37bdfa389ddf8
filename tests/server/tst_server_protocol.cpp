/*
 * Exercises a running TestServer end to end over its three sockets: the main message port through
 * TestClient, the photo port through sendPhoto and a raw QTcpSocket, and the web port through
 * httpGet. Each test slot gets a new server from init, which cleanup destroys, and the tests rely
 * on the seeded demo member and its five listings. A request is sent as a code plus a field list
 * and its reply is a WireMessage, where all() holds the code at index 0 and field(n) equals
 * all()[n]. Messages sent with send() get no answer, so their effects are checked by a later
 * request or by reading the server's outbox and store directly.
 */
#include "fields.h"
#include "protocol/textcodec.h"
#include "seed.h"
#include "testclient.h"
#include "testserver.h"

#include <QDate>
#include <QImage>
#include <QTest>
#include <QTimer>

using hq::protocol::WireMessage;

namespace {

// The demo credentials come from the server's seed constants, so these tests follow whatever the
// seed defines instead of repeating literals.
const QString Demo = QString::fromLatin1(hq::server::DemoUsername);
const QString DemoPassword = QString::fromLatin1(hq::server::DemoPassword);

// Builds the ten NM_EDITUSER fields in the order user, password, first name, last name, country,
// province, city, email, phone and the free-text field that the fourth load chunk returns last;
// only user, password and email vary between callers.
QStringList profile(const QString& user, const QString& password, const QString& email)
{
    return {user,
            password,
            QStringLiteral("Ann"),
            QStringLiteral("Lee"),
            QStringLiteral("Canada"),
            QStringLiteral("Ontario"),
            QStringLiteral("Ottawa"),
            email,
            QStringLiteral("6135550199"),
            QStringLiteral("Glebe")};
}

// Fields 2 to N+1 of a list message.
QStringList entries(const WireMessage& m)
{
    // Field 1 is the count N and all()[0] is the code, so entries start at index 2; for all() =
    // [code, "3", A, B, C] this gives A, B, C, and mid stops at the end of the list if N claims
    // more.
    return m.all().mid(2, m.intField(1));
}

} // namespace

// Qt Test runs every private slot as one test function, calling init before it and cleanup after
// it.
class TestServerProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Starts a fresh server on its own ports so every slot begins from the seeded data only.
    void init();
    void cleanup();

    void joinReservesStoresAndVerifiesByCode();
    // The _data slots feed rows to the slot of the same name without the suffix; each row runs it
    // once with its own fresh server.
    void loginVariants_data();
    void loginVariants();
    void wizardGivesUpOnlyItsOwnUnusedName();
    void locationListsFollowTheChoices();
    void profileLoadsAndStores();
    void listingLivesThroughWizardEditAndDelete();
    void listRefreshIsNewestFirstAndSearched_data();
    void listRefreshIsNewestFirstAndSearched();
    void listItemPriceReadsNaturally();
    void photoTravelsThroughThePhotoPortToThePage();
    void pagesAndTheAddressDocument();
    void secondLoginEndsTheOlderSession();
    void silentClientIsPingedThenClosed();

private:
    // Helpers for the demo member; both need a client connected to the main port.
    WireMessage loginDemo(TestClient& client);
    QString addListing(TestClient& client, const QString& title);

    // Owned here and replaced per slot; tests that change config must call restart for the change
    // to reach the running server.
    std::unique_ptr<TestServer> m_server;
};

void TestServerProtocol::init()
{
    m_server = std::make_unique<TestServer>();
    // A failed start aborts the slot with the server's own error text instead of letting later
    // requests time out.
    QVERIFY2(m_server->start(), qPrintable(m_server->lastError));
}

void TestServerProtocol::cleanup()
{
    // Drops this slot's server before init builds the next one.
    m_server.reset();
}

WireMessage TestServerProtocol::loginDemo(TestClient& client)
{
    // Returns the whole reply; callers check for LOGINGOOD themselves, because a member that still
    // needs verification gets EVERIFY instead.
    return client.request(QStringLiteral("LOGIN"), {Demo, DemoPassword});
}

// Creates a listing for the demo member through the wizard's first two steps and never publishes
// it, so callers get a draft; pagesAndTheAddressDocument relies on its page being absent and
// listItemPriceReadsNaturally on its "Draft" date column.
QString TestServerProtocol::addListing(TestClient& client, const QString& title)
{
    const WireMessage added =
        client.request(QStringLiteral("NL_ADDLISTING"),
                       {Demo, QStringLiteral("Canada"), QStringLiteral("Ontario"), QStringLiteral("Toronto"),
                        QStringLiteral("Electronics"), QStringLiteral("Phones")});
    // An empty id lets callers fail with QVERIFY(!id.isEmpty()) instead of acting on a listing
    // that was never made.
    if (added.code() != QLatin1String("NL_LISTINGADDED")) {
        return QString();
    }
    // Field 1 of NL_LISTINGADDED is the new listing's id, used by every later message about it.
    const QString id = added.field(1);
    // Fields are id, title, description, price type, amount, an empty field, memo, then three
    // flags in the wizard's -1/0 form; the reply is not checked, and the amount "10" is what later
    // shows as "$10" in the list.
    client.request(QStringLiteral("NL_EDITLISTING-1"),
                   {id, title, QStringLiteral("desc"), QStringLiteral("Price"), QStringLiteral("10"), QString(),
                    QStringLiteral("memo"), QStringLiteral("-1"), QStringLiteral("0"), QStringLiteral("-1")});
    return id;
}

void TestServerProtocol::joinReservesStoresAndVerifiesByCode()
{
    TestClient client(m_server->mainPort());
    // The terms text arrives whole in one field, whatever its length.
    const WireMessage terms = client.request(QStringLiteral("NM_CALLTERMSOFUSE"));
    QCOMPARE(terms.code(), QStringLiteral("NM_TERMSOFUSE"));
    QVERIFY(terms.field(1).contains(QStringLiteral("TERMS OF USE")));
    QCOMPARE(terms.fieldCount(), 1);

    QCOMPARE(client.request(QStringLiteral("NM_CHECKUSERNAME"), {QStringLiteral("ann")}).code(),
             QStringLiteral("NM_USEREXSIST-N"));
    // The demo name counts as taken, while a never-used name is free.
    QCOMPARE(client.request(QStringLiteral("NM_CHECKUSERNAME"), {Demo}).code(), QStringLiteral("NM_USEREXSIST-Y"));
    // A second connection asking in upper case sees "ann" as taken: the first client's check
    // reserved the name, and names compare without regard to letter case.
    TestClient rival(m_server->mainPort());
    QCOMPARE(rival.request(QStringLiteral("NM_CHECKUSERNAME"), {QStringLiteral("ANN")}).code(),
             QStringLiteral("NM_USEREXSIST-Y"));

    // The profile chain of a fresh name: empty values, and "<Select>" where a list entry is expected.
    const WireMessage chunk1 = client.request(QStringLiteral("NM_LOADUSERDATA-1"), {QStringLiteral("ann")});
    // Chunk 1 carries password, first name and last name; for a reserved name with no stored
    // profile all three come back empty.
    QCOMPARE(chunk1.all(), QStringList({QStringLiteral("NM_USERDATA-1"), QString(), QString(), QString()}));
    // Chunks 2 to 4 carry no name; the server answers for the name chunk 1 last asked about on
    // this connection, so this order of requests is required.
    QCOMPARE(client.request(QStringLiteral("NM_LOADUSERDATA-2")).all(),
             QStringList({QStringLiteral("NM_USERDATA-2"), QStringLiteral("<Select>")}));
    QCOMPARE(client.request(QStringLiteral("NM_LOADUSERDATA-3")).field(1), QStringLiteral("<Select>"));
    // Chunk 4 always has four fields (city, email, phone and the free-text field), empty here.
    QCOMPARE(client.request(QStringLiteral("NM_LOADUSERDATA-4")).fieldCount(), 4);

    // The reserving connection may store a full profile into its reserved name.
    QCOMPARE(client
                 .request(QStringLiteral("NM_EDITUSER"),
                          profile(QStringLiteral("ann"), QStringLiteral("s3cret!"), QStringLiteral("ann@example.org")))
                 .code(),
             QStringLiteral("NM_USERDATAUPDATED"));
    // Reloading shows the stored values coming back in chunk order, including the password in
    // plain form.
    const WireMessage reloaded = client.request(QStringLiteral("NM_LOADUSERDATA-1"), {QStringLiteral("ann")});
    QCOMPARE(reloaded.all(), QStringList({QStringLiteral("NM_USERDATA-1"), QStringLiteral("s3cret!"),
                                          QStringLiteral("Ann"), QStringLiteral("Lee")}));
    QCOMPARE(client.request(QStringLiteral("NM_LOADUSERDATA-4")).all(),
             QStringList({QStringLiteral("NM_USERDATA-4"), QStringLiteral("Ottawa"), QStringLiteral("ann@example.org"),
                          QStringLiteral("6135550199"), QStringLiteral("Glebe")}));

    // Storing the profile mails a verification code; lastCodeFor takes the newest one for the name
    // from the outbox.
    const QString firstCode = lastCodeFor(m_server->outbox(), QStringLiteral("ann"));
    QVERIFY(!firstCode.isEmpty());
    QVERIFY(m_server->outbox().contains(QStringLiteral("to=<ann@example.org>")));
    // The outbox holds the address the code was sent to but never the password.
    QVERIFY(!m_server->outbox().contains(QStringLiteral("s3cret!")));

    // The first login asks for the code; a wrong code is refused; a new code replaces the old one.
    QCOMPARE(client.request(QStringLiteral("LOGIN"), {QStringLiteral("ann"), QStringLiteral("s3cret!")}).code(),
             QStringLiteral("EVERIFY"));
    // A code that was never issued is refused without ending the wait for verification.
    QCOMPARE(client.request(QStringLiteral("EVERIFYCHECK"), {QStringLiteral("ann"), QStringLiteral("WRONG123")}).code(),
             QStringLiteral("EVERIFYBAD"));
    // REQUESTEVERIFY has no reply, so QTRY_VERIFY polls the outbox until a code different from the
    // first appears.
    client.send(QStringLiteral("REQUESTEVERIFY"), {QStringLiteral("ann")});
    QTRY_VERIFY(lastCodeFor(m_server->outbox(), QStringLiteral("ann")) != firstCode);
    const QString secondCode = lastCodeFor(m_server->outbox(), QStringLiteral("ann"));
    // Issuing a new code makes the earlier one invalid.
    QCOMPARE(client.request(QStringLiteral("EVERIFYCHECK"), {QStringLiteral("ann"), firstCode}).code(),
             QStringLiteral("EVERIFYBAD"));
    // Leading spaces around the code are accepted, so the server trims the entered code before
    // comparing.
    const WireMessage good =
        client.request(QStringLiteral("EVERIFYCHECK"), {QStringLiteral("ann"), QStringLiteral("  ") + secondCode});
    // LOGINGOOD lists user, first name, last name, city, province, country, phone and email, an
    // order unlike the profile fields of NM_EDITUSER.
    QCOMPARE(good.all(),
             QStringList({QStringLiteral("LOGINGOOD"), QStringLiteral("ann"), QStringLiteral("Ann"),
                          QStringLiteral("Lee"), QStringLiteral("Ottawa"), QStringLiteral("Ontario"),
                          QStringLiteral("Canada"), QStringLiteral("6135550199"), QStringLiteral("ann@example.org")}));

    // Verified once, logged in directly from then on.
    client.send(QStringLiteral("LOGOUT"), {QStringLiteral("ann")});
    // Once verified, the same credentials log in with no code step.
    QCOMPARE(client.request(QStringLiteral("LOGIN"), {QStringLiteral("ann"), QStringLiteral("s3cret!")}).code(),
             QStringLiteral("LOGINGOOD"));

    // A reset request is recorded for the member, without any password.
    client.send(QStringLiteral("REQUESTPASS"), {QStringLiteral("ann")});
    // QTRY_VERIFY waits for the outbox line because REQUESTPASS has no reply; the line names the
    // address and the member only.
    QTRY_VERIFY(m_server->outbox().contains(QStringLiteral("RESET  to=<ann@example.org> user=ann")));
    QVERIFY(!m_server->outbox().contains(QStringLiteral("s3cret!")));
}

void TestServerProtocol::loginVariants_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("reply");
    // The reply for the seeded demo member, in LOGINGOOD field order; rows that succeed must match
    // it field for field.
    const QStringList good{QStringLiteral("LOGINGOOD"),
                           Demo,
                           QStringLiteral("Dana"),
                           QStringLiteral("Demo"),
                           QStringLiteral("Toronto"),
                           QStringLiteral("Ontario"),
                           QStringLiteral("Canada"),
                           QStringLiteral("4165550100"),
                           QStringLiteral("demo@example.org")};
    const QStringList bad{QStringLiteral("LOGINBAD")};
    QTest::newRow("right") << Demo << DemoPassword << good;
    // The name matches in any letter case, and the reply still carries the stored spelling.
    QTest::newRow("name in other letter case") << QStringLiteral("DeMo") << DemoPassword << good;
    QTest::newRow("wrong password") << Demo << QStringLiteral("demo12345") << bad;
    // The password compares exactly, so a change of case is refused like any wrong password.
    QTest::newRow("password in other case") << Demo << QStringLiteral("DEMO1234") << bad;
    QTest::newRow("unknown member") << QStringLiteral("nobody") << DemoPassword << bad;
    // Empty fields are refused, not treated as a match with an empty stored value.
    QTest::newRow("both empty") << QString() << QString() << bad;
    QTest::newRow("empty password") << Demo << QString() << bad;
}

void TestServerProtocol::loginVariants()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QStringList, reply);
    TestClient client(m_server->mainPort());
    // Compares the whole reply, so a refusal must be LOGINBAD alone with no extra fields.
    QCOMPARE(client.request(QStringLiteral("LOGIN"), {user, password}).all(), reply);
}

void TestServerProtocol::wizardGivesUpOnlyItsOwnUnusedName()
{
    TestClient wizard(m_server->mainPort());
    TestClient other(m_server->mainPort());
    // The wizard connection reserves "bob" by checking it.
    QCOMPARE(wizard.request(QStringLiteral("NM_CHECKUSERNAME"), {QStringLiteral("bob")}).code(),
             QStringLiteral("NM_USEREXSIST-N"));
    QCOMPARE(wizard
                 .request(QStringLiteral("NM_EDITUSER"),
                          profile(QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("bob@example.org")))
                 .code(),
             QStringLiteral("NM_USERDATAUPDATED"));

    // Another connection cannot drop it, store into it or read it.
    other.send(QStringLiteral("NM_DELETEUSER"), {QStringLiteral("bob")});
    other.send(QStringLiteral("NM_EDITUSER"),
               profile(QStringLiteral("bob"), QStringLiteral("hijack"), QStringLiteral("x@example.org")));
    // Another connection reading the reserved name gets the same empty chunk as for an unknown
    // name.
    QCOMPARE(other.request(QStringLiteral("NM_LOADUSERDATA-1"), {QStringLiteral("bob")}).all(),
             QStringList({QStringLiteral("NM_USERDATA-1"), QString(), QString(), QString()}));
    QCOMPARE(other.request(QStringLiteral("NM_CHECKUSERNAME"), {QStringLiteral("bob")}).code(),
             QStringLiteral("NM_USEREXSIST-Y"));
    // The owner still reads "pw", which proves the other connection's NM_EDITUSER stored nothing.
    QCOMPARE(wizard.request(QStringLiteral("NM_LOADUSERDATA-1"), {QStringLiteral("bob")}).field(1),
             QStringLiteral("pw"));

    // Its own connection drops it (also after the profile was stored): the name is free again.
    wizard.send(QStringLiteral("NM_DELETEUSER"), {QStringLiteral("bob")});
    QCOMPARE(other.request(QStringLiteral("NM_CHECKUSERNAME"), {QStringLiteral("bob")}).code(),
             QStringLiteral("NM_USEREXSIST-N"));

    // A member who has logged in is never dropped by the wizard's message.
    QCOMPARE(other
                 .request(QStringLiteral("NM_EDITUSER"),
                          profile(QStringLiteral("bob"), QStringLiteral("pw2"), QStringLiteral("bob@example.org")))
                 .code(),
             QStringLiteral("NM_USERDATAUPDATED"));
    // The new member must verify before the login completes; the code comes from the outbox.
    QCOMPARE(other.request(QStringLiteral("LOGIN"), {QStringLiteral("bob"), QStringLiteral("pw2")}).code(),
             QStringLiteral("EVERIFY"));
    const QString code = lastCodeFor(m_server->outbox(), QStringLiteral("bob"));
    QCOMPARE(other.request(QStringLiteral("EVERIFYCHECK"), {QStringLiteral("bob"), code}).code(),
             QStringLiteral("LOGINGOOD"));
    // A wizard message, answered before the delete is sent, so the delete arrives from a
    // connection that has both stored the profile and logged in.
    other.send(QStringLiteral("NM_CALLTERMSOFUSE"));
    QVERIFY(other.next());
    other.send(QStringLiteral("NM_DELETEUSER"), {QStringLiteral("bob")});
    // The name stays taken: after a login NM_DELETEUSER no longer removes the member.
    QCOMPARE(wizard.request(QStringLiteral("NM_CHECKUSERNAME"), {QStringLiteral("bob")}).code(),
             QStringLiteral("NM_USEREXSIST-Y"));
}

void TestServerProtocol::locationListsFollowTheChoices()
{
    TestClient client(m_server->mainPort());
    // The new-member (NM_) and edit-profile (EP_) families get the same lists, with the reply code
    // carrying the request's prefix.
    for (const QString& family : {QStringLiteral("NM_"), QStringLiteral("EP_")}) {
        const WireMessage countries = client.request(family + QStringLiteral("LOADCOUNTRY"));
        QCOMPARE(countries.code(), family + QStringLiteral("COUNTRYDATA"));
        QVERIFY(countries.intField(1) > 200);
        // The field count is the count field plus one field per entry, so no trailing or missing
        // entries.
        QCOMPARE(countries.fieldCount(), countries.intField(1) + 1);
        QVERIFY(entries(countries).contains(QStringLiteral("Canada")));
        QVERIFY(entries(countries).contains(QStringLiteral("United States")));

        const WireMessage provinces =
            client.request(family + QStringLiteral("LOADPROVSTATE"), {QStringLiteral("Canada")});
        QCOMPARE(provinces.code(), family + QStringLiteral("PROVSTATEDATA"));
        // Canada yields exactly 13 province or territory entries.
        QCOMPARE(provinces.intField(1), 13);
        QVERIFY(entries(provinces).contains(QStringLiteral("Ontario")));

        const WireMessage cities = client.request(family + QStringLiteral("LOADCITYTOWN"),
                                                  {QStringLiteral("United States"), QStringLiteral("New York")});
        QCOMPARE(cities.code(), family + QStringLiteral("CITYTOWNDATA"));
        QVERIFY(entries(cities).contains(QStringLiteral("Buffalo")));

        // "<Select>" means no choice yet, so the answer is an empty list with count 0 rather than
        // an error.
        QCOMPARE(client.request(family + QStringLiteral("LOADPROVSTATE"), {QStringLiteral("<Select>")}).all(),
                 QStringList({family + QStringLiteral("PROVSTATEDATA"), QStringLiteral("0")}));
        QCOMPARE(client
                     .request(family + QStringLiteral("LOADCITYTOWN"),
                              {QStringLiteral("Canada"), QStringLiteral("<Select>")})
                     .intField(1),
                 0);
    }
    // A region without city data still offers a choice, so that its members can join.
    const WireMessage french = client.request(QStringLiteral("NM_LOADPROVSTATE"), {QStringLiteral("France")});
    // France has provinces but, as the check on the next request shows, no city data of its own.
    QVERIFY(french.intField(1) > 5);
    const WireMessage other =
        client.request(QStringLiteral("NM_LOADCITYTOWN"), {QStringLiteral("France"), entries(french).first()});
    // Any province without city data offers the single entry "Other".
    QCOMPARE(entries(other), QStringList{QStringLiteral("Other")});
    // Every name can travel in the client's code page.
    const WireMessage all = client.request(QStringLiteral("NM_LOADCOUNTRY"));
    for (const QString& name : entries(all)) {
        QVERIFY2(hq::protocol::isFieldSafe(name), qPrintable(name));
    }
}

void TestServerProtocol::profileLoadsAndStores()
{
    TestClient client(m_server->mainPort());
    QCOMPARE(loginDemo(client).code(), QStringLiteral("LOGINGOOD"));
    // Unlike the NM_ chain, each EP_ chunk names the member, and chunk 1 starts with the user name
    // before password, first and last name.
    QCOMPARE(client.request(QStringLiteral("EP_LOADUSERDATA-1"), {Demo}).all(),
             QStringList({QStringLiteral("EP_USERDATA-1"), Demo, DemoPassword, QStringLiteral("Dana"),
                          QStringLiteral("Demo")}));
    QCOMPARE(client.request(QStringLiteral("EP_LOADUSERDATA-2"), {Demo}).field(1), QStringLiteral("Canada"));
    QCOMPARE(client.request(QStringLiteral("EP_LOADUSERDATA-3"), {Demo}).field(1), QStringLiteral("Ontario"));
    QCOMPARE(
        client.request(QStringLiteral("EP_LOADUSERDATA-4"), {Demo}).all(),
        QStringList({QStringLiteral("EP_USERDATA-4"), QStringLiteral("Toronto"), QStringLiteral("demo@example.org"),
                     QStringLiteral("4165550100"), QStringLiteral("The Annex, near Bathurst station")}));

    // A full EP_EDITUSER store: an apostrophe in the last name and punctuation in the phone field
    // are accepted as given.
    QStringList changed{Demo,
                        QStringLiteral("n3wpass"),
                        QStringLiteral("Dana"),
                        QStringLiteral("O'Demo"),
                        QStringLiteral("United States"),
                        QStringLiteral("Washington"),
                        QStringLiteral("Seattle"),
                        QStringLiteral("dana@example.org"),
                        QStringLiteral("(206)555."),
                        QStringLiteral("Capitol Hill")};
    QCOMPARE(client.request(QStringLiteral("EP_EDITUSER"), changed).code(), QStringLiteral("EP_USERDATAUPDATED"));
    // Field 2 of chunk 1 is the password, since field 1 is the user name.
    QCOMPARE(client.request(QStringLiteral("EP_LOADUSERDATA-1"), {Demo}).field(2), QStringLiteral("n3wpass"));
    QCOMPARE(client.request(QStringLiteral("EP_LOADUSERDATA-2"), {Demo}).field(1), QStringLiteral("United States"));
    QCOMPARE(client.request(QStringLiteral("EP_LOADUSERDATA-4"), {Demo}).field(3), QStringLiteral("(206)555."));

    // A store that breaks the rules changes nothing and gets no answer.
    QStringList unknownCity = changed;
    // Index 6 is the city, which must belong to the chosen province; an unknown one breaks the
    // rules.
    unknownCity[6] = QStringLiteral("Atlantis");
    client.send(QStringLiteral("EP_EDITUSER"), unknownCity);
    // quiet() confirms that the refused store gets no reply at all.
    QVERIFY(client.quiet());
    // The city is still the one from the last accepted store, so the refused store changed no
    // field.
    QCOMPARE(client.request(QStringLiteral("EP_LOADUSERDATA-4"), {Demo}).field(1), QStringLiteral("Seattle"));

    TestClient again(m_server->mainPort());
    // The password change applies to new logins: the old password is now refused.
    QCOMPARE(again.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINBAD"));
    // Field 4 of LOGINGOOD is the city, so the stored location reached the login reply.
    QCOMPARE(again.request(QStringLiteral("LOGIN"), {Demo, QStringLiteral("n3wpass")}).field(4),
             QStringLiteral("Seattle"));
}

void TestServerProtocol::listingLivesThroughWizardEditAndDelete()
{
    TestClient client(m_server->mainPort());
    QCOMPARE(loginDemo(client).code(), QStringLiteral("LOGINGOOD"));

    const WireMessage categories = client.request(QStringLiteral("NL_LOADCATEGORY"));
    QVERIFY(entries(categories).contains(QStringLiteral("Vehicles")));
    // The edit window's category list equals the wizard's apart from the reply code.
    QCOMPARE(client.request(QStringLiteral("EL_LOADCATEGORY")).all(),
             QStringList{QStringLiteral("EL_CATEGORYDATA")} + categories.all().mid(1));
    QVERIFY(entries(client.request(QStringLiteral("NL_LOADSUBCATEGORY"), {QStringLiteral("Vehicles")}))
                .contains(QStringLiteral("Cars & Trucks")));
    // A subcategory list for "<Select>" is empty with count 0.
    QCOMPARE(client.request(QStringLiteral("NL_LOADSUBCATEGORY"), {QStringLiteral("<Select>")}).intField(1), 0);
    // The wizard's request ends in an empty field, the edit window's does not: both are answered alike.
    QCOMPARE(client
                 .request(QStringLiteral("NL_LOADSPECIFICS"),
                          {QStringLiteral("Vehicles"), QStringLiteral("Cars & Trucks"), QString()})
                 .all(),
             QStringList({QStringLiteral("NL_SPECIFICSDATA"), QStringLiteral("Make"), QStringLiteral("Model"),
                          QStringLiteral("Year"), QStringLiteral("Kilometres"), QStringLiteral("Colour")}));
    // Specifics are always five names, padded with empty strings when a subcategory has fewer.
    QCOMPARE(
        client.request(QStringLiteral("EL_LOADSPECIFICS"), {QStringLiteral("Vehicles"), QStringLiteral("Boats")}).all(),
        QStringList({QStringLiteral("EL_SPECIFICSDATA"), QStringLiteral("Type"), QStringLiteral("Length"),
                     QStringLiteral("Year"), QString(), QString()}));
    // A subcategory with no specifics gets five empty names.
    QCOMPARE(
        client.request(QStringLiteral("NL_LOADSPECIFICS"), {QStringLiteral("Sports"), QStringLiteral("Camping")}).all(),
        QStringList({QStringLiteral("NL_SPECIFICSDATA"), QString(), QString(), QString(), QString(), QString()}));

    // The wizard: create (with the member's stored location), details, specifics.
    const WireMessage added = client.request(
        QStringLiteral("NL_ADDLISTING"), {Demo, QStringLiteral("Elsewhere"), QStringLiteral("X"), QStringLiteral("Y"),
                                          QStringLiteral("Vehicles"), QStringLiteral("Cars & Trucks")});
    QCOMPARE(added.code(), QStringLiteral("NL_LISTINGADDED"));
    const QString id = added.field(1);
    // The returned id must parse as a listing id, and pages and photos are later addressed by it.
    QVERIFY(hq::server::parseId(id).has_value());
    // The memo mixes CRLF, a bare LF and markup, to check it comes back unchanged over the
    // protocol and shows escaped on the web page.
    const QString memo = QStringLiteral("Line one\r\nLine two\n<b>three</b>");
    QCOMPARE(client
                 .request(QStringLiteral("NL_EDITLISTING-1"),
                          {id, QStringLiteral("<script>alert(1)</script> Civic"), QStringLiteral("Blue & clean"),
                           QStringLiteral("Price"), QStringLiteral("12.50"), QString(), memo, QStringLiteral("-1"),
                           QStringLiteral("0"), QStringLiteral("-1")})
                 .code(),
             QStringLiteral("NL_USERDATAUPDATED-1"));
    // The second wizard step stores the five specifics values in the order of the specifics names.
    QCOMPARE(client
                 .request(QStringLiteral("NL_EDITLISTING-2"),
                          {id, QStringLiteral("Honda"), QStringLiteral("Civic"), QStringLiteral("2010"),
                           QStringLiteral("200000"), QStringLiteral("Blue")})
                 .code(),
             QStringLiteral("NL_USERDATAUPDATED-2"));

    // A draft is not on the web yet.
    QCOMPARE(httpGet(m_server->webPort(), QStringLiteral("/listings/%1.htm").arg(id)).status, 404);
    // Publishing has no reply; the next request is answered after it, so the page exists by then.
    client.send(QStringLiteral("NL_PUBLISHLISTING"), {id});

    // The edit window's chain: flags come back as True/False in the order name, email, phone.
    QCOMPARE(client.request(QStringLiteral("EL_LOADLISTING-1"), {id}).all(),
             QStringList({QStringLiteral("EL_LISTINGDATA-1"), QStringLiteral("Vehicles")}));
    QCOMPARE(client.request(QStringLiteral("EL_LOADLISTING-2"), {id}).field(1), QStringLiteral("Cars & Trucks"));
    // Chunk 3 carries title, description, price type, amount, the empty field, memo, the five
    // specifics and the three flags.
    const WireMessage data = client.request(QStringLiteral("EL_LOADLISTING-3"), {id});
    QCOMPARE(
        data.all(),
        QStringList({QStringLiteral("EL_LISTINGDATA-3"), QStringLiteral("<script>alert(1)</script> Civic"),
                     QStringLiteral("Blue & clean"), QStringLiteral("Price"), QStringLiteral("12.50"), QString(), memo,
                     QStringLiteral("Honda"), QStringLiteral("Civic"), QStringLiteral("2010"), QStringLiteral("200000"),
                     QStringLiteral("Blue"), QStringLiteral("True"), QStringLiteral("True"), QStringLiteral("False")}));

    const HttpResult page = httpGet(m_server->webPort(), QStringLiteral("/listings/%1.htm").arg(id));
    QCOMPARE(page.status, 200);
    QVERIFY(page.contentType.startsWith("text/html"));
    // Markup in the title must appear only in escaped form; the raw tag must not be in the page.
    QVERIFY(!page.body.contains("<script>"));
    QVERIFY(page.body.contains("&lt;script&gt;alert(1)&lt;/script&gt; Civic"));
    QVERIFY(page.body.contains("Blue &amp; clean"));
    // Line breaks in the memo become <br> in the page, while markup inside it is escaped.
    QVERIFY(page.body.contains("Line one<br>"));
    QVERIFY(page.body.contains("&lt;b&gt;three&lt;/b&gt;"));
    QVERIFY(page.body.contains("Kilometres"));
    QVERIFY(page.body.contains("demo@example.org")); // allowed by its flag
    QVERIFY(!page.body.contains("4165550100"));      // phone not shown
    // Each published listing also has a printable page at the -printable name.
    QCOMPARE(httpGet(m_server->webPort(), QStringLiteral("/listings/%1-printable.htm").arg(id)).status, 200);

    // The edit window's store, in its own flag form; a half-made category choice keeps the stored pair.
    QStringList edit{id,
                     QStringLiteral("Pets"),
                     QStringLiteral("<Select>"),
                     QString(),
                     QStringLiteral("desc"),
                     QStringLiteral("Swap"),
                     QStringLiteral("12.50"),
                     QStringLiteral("3"),
                     QStringLiteral("memo"),
                     QStringLiteral("a"),
                     QStringLiteral("b"),
                     QString(),
                     QString(),
                     QString(),
                     QStringLiteral("false"),
                     QStringLiteral("FALSE"),
                     QStringLiteral("True")};
    // A subcategory of "<Select>" leaves the stored category pair in place instead of storing a
    // half choice.
    QCOMPARE(client.request(QStringLiteral("EL_EDITLISTING"), edit).code(), QStringLiteral("EL_LISTINGUPDATED"));
    QCOMPARE(client.request(QStringLiteral("EL_LOADLISTING-2"), {id}).field(1), QStringLiteral("Cars & Trucks"));
    const WireMessage edited = client.request(QStringLiteral("EL_LOADLISTING-3"), {id});
    // The title was sent empty and is stored empty; the store is accepted with it.
    QCOMPARE(edited.field(1), QString());
    QCOMPARE(edited.field(3), QStringLiteral("Swap"));
    QCOMPARE(edited.field(5), QStringLiteral("3"));
    // all()[12] is field 12, the first flag; "false" and "FALSE" both read as False, so flag words
    // match without regard to case.
    QCOMPARE(edited.all().mid(12),
             QStringList({QStringLiteral("False"), QStringLiteral("False"), QStringLiteral("True")}));
    edit[1] = QStringLiteral("Pets");
    edit[2] = QStringLiteral("Dogs");
    // With a complete pair the category changes to Pets.
    QCOMPARE(client.request(QStringLiteral("EL_EDITLISTING"), edit).code(), QStringLiteral("EL_LISTINGUPDATED"));
    QCOMPARE(client.request(QStringLiteral("EL_LOADLISTING-1"), {id}).field(1), QStringLiteral("Pets"));
    // Re-publishes after the edit; it has no reply, and the delete request below is answered after
    // it.
    client.send(QStringLiteral("EL_PUBLISHLISTING"), {id});

    // Deleting from the main window answers with a removal notice, and the page is gone.
    QCOMPARE(client.request(QStringLiteral("MAIN_DELETELISTING"), {id}).code(), QStringLiteral("MAIN_LISTINGREMOVED"));
    QCOMPARE(httpGet(m_server->webPort(), QStringLiteral("/listings/%1.htm").arg(id)).status, 404);
    // Loading a deleted listing returns an empty field instead of an error.
    QCOMPARE(client.request(QStringLiteral("EL_LOADLISTING-1"), {id}).field(1), QString());

    // The wizard's own delete, for a listing that it gives up.
    const QString draft = addListing(client, QStringLiteral("draft"));
    QVERIFY(!draft.isEmpty());
    client.send(QStringLiteral("NL_DELETELISTING"), {draft});
    QCOMPARE(client.request(QStringLiteral("EL_LOADLISTING-2"), {draft}).field(1), QString());
    // Reads the store directly, since NL_DELETELISTING has no reply and the protocol answer above
    // only shows empty data.
    QVERIFY(!m_server->server().store().listing(draft.toLongLong()));
}

void TestServerProtocol::listRefreshIsNewestFirstAndSearched_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("titles");
    // Rows run newest first; with no search all five seeded listings appear.
    QTest::newRow("everything") << QString()
                                << QStringList{QStringLiteral("Two-person tent, to swap for a canoe paddle"),
                                               QStringLiteral("Hockey pucks, official size"),
                                               QStringLiteral("Solid oak dining table with four chairs"),
                                               QStringLiteral("ThinkPad T480 laptop"),
                                               QStringLiteral("2012 Honda Civic LX, one owner")};
    // Title matching ignores letter case.
    QTest::newRow("title, other case") << QStringLiteral("hONDA")
                                       << QStringList{QStringLiteral("2012 Honda Civic LX, one owner")};
    QTest::newRow("description") << QStringLiteral("512 gb") << QStringList{QStringLiteral("ThinkPad T480 laptop")};
    // A search also matches the category name, so both sports listings are found.
    QTest::newRow("category") << QStringLiteral("sports")
                              << QStringList{QStringLiteral("Two-person tent, to swap for a canoe paddle"),
                                             QStringLiteral("Hockey pucks, official size")};
    QTest::newRow("no match") << QStringLiteral("zeppelin") << QStringList{};
}

void TestServerProtocol::listRefreshIsNewestFirstAndSearched()
{
    QFETCH(QString, search);
    QFETCH(QStringList, titles);
    TestClient client(m_server->mainPort());
    QCOMPARE(loginDemo(client).code(), QStringLiteral("LOGINGOOD"));
    // The refresh returns the count in field 1 and then the listing ids.
    const WireMessage list = client.request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, search});
    QCOMPARE(list.code(), QStringLiteral("MAIN_LISTREFRESH"));
    QCOMPARE(list.intField(1), titles.size());
    // The client asks for every row, then ends the refresh; the answers come in that order.
    const QStringList ids = entries(list);
    for (qsizetype row = 0; row < ids.size(); ++row) {
        // Each item request carries the row number, which comes back in field 1 of its answer so
        // the client can place it.
        client.send(QStringLiteral("MAIN_GETLISTITEM"), {ids.at(row), QString::number(row + 1)});
    }
    // Sent after all item requests; its answer must arrive last.
    client.send(QStringLiteral("MAIN_GETLISTDONE"), {Demo, search});
    QStringList seen;
    for (qsizetype row = 0; row < ids.size(); ++row) {
        const auto item = client.next();
        QVERIFY(item);
        QCOMPARE(item->code(), QStringLiteral("MAIN_PUTLISTITEM"));
        QCOMPARE(item->intField(1), row + 1);
        // A list item has five fields: row, title, category, price text and date.
        QCOMPARE(item->fieldCount(), 5);
        seen << item->field(2);
    }
    QCOMPARE(seen, titles);
    const auto done = client.next();
    QVERIFY(done);
    // The closing message carries the same count as the refresh.
    QCOMPARE(done->all(), QStringList({QStringLiteral("MAIN_LISTREFRESHDONE"), QString::number(titles.size())}));
}

void TestServerProtocol::listItemPriceReadsNaturally()
{
    TestClient client(m_server->mainPort());
    QCOMPARE(loginDemo(client).code(), QStringLiteral("LOGINGOOD"));
    // Prices follow the "everything" order, newest first.
    const QStringList ids = entries(client.request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QString()}));
    QStringList prices;
    QStringList categories;
    for (const QString& id : ids) {
        const WireMessage item = client.request(QStringLiteral("MAIN_GETLISTITEM"), {id, QStringLiteral("1")});
        categories << item.field(3);
        prices << item.field(4);
        // Seeded published listings show today's date in yyyy-MM-dd.
        QCOMPARE(item.field(5), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    }
    // The price text depends on the price type: a swap, a per-item price, contact only, or a plain
    // dollar amount with no cents when they are zero.
    QCOMPARE(prices, QStringList({QStringLiteral("For swap"), QStringLiteral("$2.50 each"),
                                  QStringLiteral("Please contact"), QStringLiteral("$450"), QStringLiteral("$6500")}));
    QCOMPARE(categories.first(), QStringLiteral("Sports"));

    // A draft reads as one in the date column.
    const QString draft = addListing(client, QStringLiteral("draft"));
    // Row "7" is echoed as sent; a draft shows "Draft" in the date column, and its amount 10
    // becomes "$10".
    QCOMPARE(client.request(QStringLiteral("MAIN_GETLISTITEM"), {draft, QStringLiteral("7")}).all(),
             QStringList({QStringLiteral("MAIN_PUTLISTITEM"), QStringLiteral("7"), QStringLiteral("draft"),
                          QStringLiteral("Electronics"), QStringLiteral("$10"), QStringLiteral("Draft")}));
}

void TestServerProtocol::photoTravelsThroughThePhotoPortToThePage()
{
    TestClient client(m_server->mainPort());
    QCOMPARE(loginDemo(client).code(), QStringLiteral("LOGINGOOD"));
    const QString id = addListing(client, QStringLiteral("with photo"));
    // No reply expected; it marks slot 1 as having no photo before slot 2 is uploaded.
    client.send(QStringLiteral("NL_NOPHOTO-1"), {id, QString()});
    const WireMessage start =
        client.request(QStringLiteral("NL_UPLOADPHOTO-2"), {id, QStringLiteral("red car, side.jpg")});
    QCOMPARE(start.code(), QStringLiteral("NL_STARTUPLOAD-2"));
    const QString uploadId = start.field(1);
    QVERIFY(uploadId.size() >= 16);
    // The server rewrites the file name: the comma and the space each become an underscore, so ",
    // " turns into "__".
    QCOMPARE(start.field(2), QStringLiteral("red_car__side.jpg"));

    const QByteArray bmp = makeBmp(300, 225);
    // Sends the bitmap for slot 2 over the photo port under the upload id.
    QVERIFY(sendPhoto(m_server->photoPort(), uploadId, 2, start.field(2), bmp, 1024));
    // The transfer is not answered on the main port, so the store is polled until slot 2 holds a
    // photo.
    QTRY_VERIFY(m_server->server().store().photo(id.toLongLong(), 2).has_value());
    client.send(QStringLiteral("NL_UPLOADPHOTO-2-DONE"), {uploadId, start.field(2)});
    client.send(QStringLiteral("NL_NOPHOTO-3"), {id, QString()});
    client.send(QStringLiteral("NL_NOPHOTO-4"), {id, QString()});
    client.send(QStringLiteral("NL_PUBLISHLISTING"), {id});
    // Answered after everything sent before it.
    QCOMPARE(client.request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QString()}).code(),
             QStringLiteral("MAIN_LISTREFRESH"));

    const HttpResult page = httpGet(m_server->webPort(), QStringLiteral("/listings/%1.htm").arg(id));
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains(QStringLiteral("/photos/%1-2.jpg").arg(id).toUtf8()));
    // Slot 1 was marked as having no photo, so the page links only slot 2.
    QVERIFY(!page.body.contains(QStringLiteral("/photos/%1-1.jpg").arg(id).toUtf8()));
    const HttpResult image = httpGet(m_server->webPort(), QStringLiteral("/photos/%1-2.jpg").arg(id));
    QCOMPARE(image.status, 200);
    QCOMPARE(image.contentType, QByteArray("image/jpeg"));
    const QImage decoded = QImage::fromData(image.body);
    // The photo is served as JPEG but keeps the 300 by 225 size of the uploaded bitmap.
    QCOMPARE(decoded.size(), QSize(300, 225));

    // The upload id serves once: the photo port closes a transfer that names it again.
    QTcpSocket reused;
    // Writes a transfer frame by hand that names the used upload id again, with a different image.
    reused.connectToHost(QHostAddress::LocalHost, m_server->photoPort());
    QVERIFY(reused.waitForConnected(5000));
    reused.write(QStringLiteral("OpenFile¦%1¦2¦%2¦").arg(uploadId, start.field(2)).toLatin1() + makeBmp(10, 10) +
                 QByteArray("CloseFile\xA6"));
    QTRY_COMPARE(reused.state(), QAbstractSocket::UnconnectedState);
    // The stored photo still has the first upload's size, so the second transfer stored nothing.
    QCOMPARE(QImage::fromData(m_server->server().store().photo(id.toLongLong(), 2)->bytes).size(), QSize(300, 225));
    // The change photos family replaces and clears slots.
    const WireMessage again = client.request(QStringLiteral("CP_UPLOADPHOTO-1"), {id, QStringLiteral("a.bmp")});
    QCOMPARE(again.code(), QStringLiteral("CP_STARTUPLOAD-1"));
    QVERIFY(sendPhoto(m_server->photoPort(), again.field(1), 1, again.field(2), makeBmp(40, 30), 7));
    QTRY_VERIFY(m_server->server().store().photo(id.toLongLong(), 1).has_value());
    client.send(QStringLiteral("CP_NOPHOTO-2"), {id, QString()});
    client.send(QStringLiteral("CP_PUBLISHLISTING"), {id});
    // QTRY_COMPARE waits because CP_PUBLISHLISTING has no reply; slot 1 is filled and slot 2
    // cleared, leaving {1}.
    QTRY_COMPARE(m_server->server().store().photoSlots(id.toLongLong()), QList<int>{1});
    QCOMPARE(httpGet(m_server->webPort(), QStringLiteral("/photos/%1-2.jpg").arg(id)).status, 404);
}

void TestServerProtocol::pagesAndTheAddressDocument()
{
    const HttpResult doc = httpGet(m_server->webPort(), QStringLiteral("/IntPro.txt"));
    QCOMPARE(doc.status, 200);
    // The address document is host, the literal "!#!", then the required version, taken from the
    // server's config.
    QCOMPARE(doc.body, QByteArray("127.0.0.1!#!1.1"));
    QCOMPARE(httpGet(m_server->webPort(), QStringLiteral("/postalisting.htm")).status, 200);

    TestClient client(m_server->mainPort());
    QCOMPARE(loginDemo(client).code(), QStringLiteral("LOGINGOOD"));
    // The last entry of a refresh is the oldest seeded listing, which has a page and a photo in
    // slot 1.
    const QString published = entries(client.request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QString()})).last();
    const QString draft = addListing(client, QStringLiteral("draft"));
    QCOMPARE(httpGet(m_server->webPort(), QStringLiteral("/listings/%1.htm").arg(published)).status, 200);
    QCOMPARE(httpGet(m_server->webPort(), QStringLiteral("/photos/%1-1.jpg").arg(published)).status, 200);
    // Each path must be 404: a draft, an unknown or negative id, wrong or missing extensions, an
    // encoded path step, empty photo slots, files beside the server, the root, and the address
    // document in lower case.
    for (const QString& path :
         {QStringLiteral("/listings/%1.htm").arg(draft), QStringLiteral("/listings/999999.htm"),
          QStringLiteral("/listings/%1.html").arg(published), QStringLiteral("/listings/%1-printable").arg(published),
          QStringLiteral("/listings/-1.htm"), QStringLiteral("/listings/..%2Fsecret.key"),
          QStringLiteral("/photos/%1-5.jpg").arg(published), QStringLiteral("/photos/%1-4.jpg").arg(published),
          QStringLiteral("/secret.key"), QStringLiteral("/hollowquay.sqlite"), QStringLiteral("/"),
          QStringLiteral("/intpro.txt")}) {
        QVERIFY2(httpGet(m_server->webPort(), path).status == 404, qPrintable(path));
    }

    m_server->config.advertisedHost = QStringLiteral("classifieds.example");
    m_server->config.requiredVersion = QStringLiteral("1.2");
    // Config is read at start, so the new host and version appear only after restart.
    QVERIFY(m_server->restart());
    QCOMPARE(httpGet(m_server->webPort(), QStringLiteral("/IntPro.txt")).body, QByteArray("classifieds.example!#!1.2"));
}

void TestServerProtocol::secondLoginEndsTheOlderSession()
{
    TestClient first(m_server->mainPort());
    QCOMPARE(loginDemo(first).code(), QStringLiteral("LOGINGOOD"));
    TestClient second(m_server->mainPort());
    // The second login for the same member succeeds and pushes an unrequested LOGOUT to the first
    // connection.
    QCOMPARE(loginDemo(second).code(), QStringLiteral("LOGINGOOD"));
    const auto logout = first.next();
    QVERIFY(logout);
    QCOMPARE(logout->all(), QStringList{QStringLiteral("LOGOUT")});
    // After telling it, the server closes the older connection.
    QVERIFY(first.waitForDisconnected());
    // The newer session sees all five seeded listings.
    QCOMPARE(second.request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QString()}).intField(1), 5);

    // LOGOUT¦ ends the session; the connection stays for the next login.
    second.send(QStringLiteral("LOGOUT"), {Demo});
    // Without a session the refresh answers an empty list instead of refusing.
    QCOMPARE(second.request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QString()}).all(),
             QStringList({QStringLiteral("MAIN_LISTREFRESH"), QStringLiteral("0")}));
    QVERIFY(second.isConnected());
}

void TestServerProtocol::silentClientIsPingedThenClosed()
{
    // Short timings so the ping and the drop happen within the test's waits; the housekeeping
    // interval sets how often these timeouts are checked.
    m_server->config.pingAfter = std::chrono::milliseconds(200);
    m_server->config.dropAfter = std::chrono::milliseconds(1500);
    m_server->config.housekeepingInterval = std::chrono::milliseconds(50);
    // The new timings reach the running server only after restart.
    QVERIFY(m_server->restart());
    TestClient client(m_server->mainPort());
    const auto ping = client.next(3000);
    QVERIFY(ping);
    // A silent client first gets "PING:" with no further fields.
    QCOMPARE(ping->all(), QStringList{QStringLiteral("PING:")});
    // Answering keeps it open: a silent client that came later goes first. Then silence closes it.
    QTimer answering;
    // Answers every pending message with PING each 20 ms, draining the queue so each ping sent
    // meanwhile is answered.
    connect(&answering, &QTimer::timeout, &client, [&client] {
        while (client.next(0)) {
            client.send(QStringLiteral("PING"));
        }
    });
    client.send(QStringLiteral("PING"));
    answering.start(20);
    // This client never speaks, so it is closed by the drop timeout although it connected later
    // than the answering one.
    TestClient later(m_server->mainPort());
    QVERIFY(later.waitForDisconnected(5000));
    QVERIFY(client.isConnected());
    answering.stop();
    // Once the answers stop, the answering client is also closed.
    QVERIFY(client.waitForDisconnected(5000));
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, whose event loop the sockets, the
// timer and the QTRY_ macros need.
QTEST_GUILESS_MAIN(TestServerProtocol)
#include "tst_server_protocol.moc"
