/*
 * Tests the chained country, province and town lists of the profile inputs. A scripted peer
 * answers requests with counted lists; LocationCascade fills each combo box and, when a pick is
 * made, asks for the level below. The Profile helper connects a ClientSession to the peer and
 * wires the inputs into a ProfileForm. It then builds the cascade, and after it the
 * ProfileLoadChain, which is handed the cascade by reference. Tests compare the exact sequence of
 * request bodies the peer received, each box's entries and current text, and how often the
 * after-pick callback ran.
 */
#include "account/locationcascade.h"
#include "account/profileform.h"
#include "account/profileloadchain.h"
#include "connection/session.h"
#include "profileresponder.h"
#include "support/scriptedpeer.h"
#include "ui/controls.h"
#include "ui/countedlist.h"
#include "uisupport/recordingprompts.h"

#include <QApplication>
#include <QComboBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace hq;
using account::LocationCascade;
using account::ProfileFamily;
using hq::test::ProfileResponder;
using hq::test::RecordingPrompts;
using hq::testsupport::ScriptedPeer;

namespace {

// The placeholder entry that heads every list and stands for no choice.
const QString Select = QStringLiteral("<Select>");

// ProfileResponder builds the wire body; this wrapper keeps the data rows short.
QString body(const QString& code, const QStringList& fields = {})
{
    return ProfileResponder::body(code, fields);
}

// Returns every item text in index order, placeholder included.
QStringList entries(const QComboBox& combo)
{
    QStringList out;
    for (int i = 0; i < combo.count(); ++i) {
        out << combo.itemText(i);
    }
    return out;
}

// The profile inputs of a window, a connected session and the responding service.
class Profile
{
public:
    // Connects first and aborts the whole run with qFatal if the peer is not reached within 5000
    // ms, since every test depends on it.
    explicit Profile(ProfileFamily family)
        : family(family)
        , prefix(family == ProfileFamily::NewMember ? QStringLiteral("NM_") : QStringLiteral("EP_"))
        , responder(peer)
    {
        session.mainSocket()->connectToHost(QHostAddress(QHostAddress::LocalHost), peer.port());
        if (!session.mainSocket()->waitForConnected(5000) || !peer.waitForClient()) {
            qFatal("the scripted peer did not answer");
        }
        // Only the new-member family gets a confirmation box in the form; for edit profile that
        // slot is null. The confirm widget is still created and parented either way.
        form = account::ProfileForm{&username,  &password, family == ProfileFamily::NewMember ? &confirm : nullptr,
                                    &firstName, &lastName, &country,
                                    &provState, &cityTown, &locatedIn,
                                    &email,     &phone};
        for (QWidget* input :
             std::initializer_list<QWidget*>{&username, &password, &confirm, &firstName, &lastName, &country,
                                             &provState, &cityTown, &locatedIn, &email, &phone}) {
            // Parenting to host lets tests find boxes by object name under host, and lets the
            // focus test show them all in one window.
            input->setParent(&host);
        }
        account::setUpProfileInputs(form, family, prompts);
        // The lambda counts each call of the after-pick callback. Tests compare that count with
        // the number of fills and picks they caused.
        cascade = std::make_unique<LocationCascade>(session, family, form, &host, [this] { ++afterPicks; });
        chain = std::make_unique<account::ProfileLoadChain>(session, family, form, *cascade, &host);
    }

    // For example, code("LOADCOUNTRY") in the edit family gives "EP_LOADCOUNTRY".
    QString code(const char* name) const { return prefix + QString::fromLatin1(name); }
    // With no fields the body still carries one empty field, so argument-less requests keep one
    // trailing field.
    QString request(const char* name, const QStringList& fields = {}) const
    {
        return body(code(name), fields.isEmpty() ? QStringList{QString()} : fields);
    }

    ProfileFamily family;
    QString prefix;
    // Declared before the responder, so it is already built when the constructor's initializer
    // list hands it to the responder.
    ScriptedPeer peer;
    connection::ClientSession session{connection::Endpoints{}};
    RecordingPrompts prompts;
    ProfileResponder responder;
    // The inputs come after the host, so they go before it.
    QWidget host;
    QLineEdit username, password, confirm, firstName, lastName, locatedIn, email, phone;
    QComboBox country, provState, cityTown;
    account::ProfileForm form;
    std::unique_ptr<LocationCascade> cascade;
    std::unique_ptr<account::ProfileLoadChain> chain;
    int afterPicks = 0;
};

} // namespace

// Registers ProfileFamily with the meta-type system so it can serve as a column type in the data
// tables.
Q_DECLARE_METATYPE(hq::account::ProfileFamily)

class LocationCascadeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countedListEntries_data();
    void countedListEntries();
    void listOrder();
    void loadChainInTheServiceOrder_data();
    void loadChainInTheServiceOrder();
    void emptyListResetsTheLevelsBelow_data();
    void emptyListResetsTheLevelsBelow();
    void pickingACountryRefillsBothLevelsBelow();
    void aPickEmptiesTheLevelsBelowUntilTheirListsCome();
    void storedValueMissingFromItsList_data();
    void storedValueMissingFromItsList();
    void failedCheckMovesTheFocus_data();
    void failedCheckMovesTheFocus();
};

void LocationCascadeTest::countedListEntries_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("expected");

    // The first field is the count and the names follow. With a count of 1, only "b" of "b", "a"
    // is kept.
    QTest::newRow("as counted") << QStringList{"3", "b", "a", "c"} << QStringList{"b", "a", "c"};
    QTest::newRow("extra names ignored") << QStringList{"1", "b", "a"} << QStringList{"b"};
    QTest::newRow("count zero") << QStringList{"0", "b"} << QStringList{};
    // A count larger than the fields that arrived takes only those fields, empty ones included.
    QTest::newRow("count beyond the fields that arrived") << QStringList{"9999", "b", ""} << QStringList{"b", ""};
    // A count too large for an int still yields the names that are present.
    QTest::newRow("count far beyond any list") << QStringList{"2147483647999", "b"} << QStringList{"b"};
    // A count that is not a number, a negative count, or no count at all each give an empty list.
    QTest::newRow("count not a number") << QStringList{"three", "a", "b"} << QStringList{};
    QTest::newRow("negative count") << QStringList{"-2", "a", "b"} << QStringList{};
    QTest::newRow("no count at all") << QStringList{} << QStringList{};
}

void LocationCascadeTest::countedListEntries()
{
    QFETCH(QStringList, fields);
    QFETCH(QStringList, expected);
    // The command comes first, so the count is the first field after it.
    const auto message = protocol::WireMessage(QStringList{QStringLiteral("EP_COUNTRYDATA")} + fields);
    QCOMPARE(protocol::countedListEntries(message), expected);
}

void LocationCascadeTest::listOrder()
{
    QComboBox combo;
    int clicks = 0;
    // onComboClick registers a handler; the fill below raises it exactly once, as the click
    // counter shows.
    ui::onComboClick(&combo, &combo, [&] { ++clicks; });
    // fillSortedList puts the placeholder first and selects it.
    ui::fillSortedList(
        &combo, {"zeta", "Alpha", "beta", "10 Mile", "Beta", "alpha", "St. John's", "St John", "'s-Hertogenbosch"});

    // Case ignored, ties kept apart by case; symbols ahead of digits ahead of letters.
    QCOMPARE(entries(combo), QStringList({"<Select>", "'s-Hertogenbosch", "10 Mile", "Alpha", "alpha", "Beta", "beta",
                                          "St John", "St. John's", "zeta"}));
    QCOMPARE(combo.currentText(), Select);
    QCOMPARE(clicks, 1);

    // insertSorted returns the index where it placed the item. After the placeholder come indexes
    // 1 to 6, ending at "beta", so "Gamma" lands at 7, just ahead of "St John". Inserting leaves
    // the selection alone and does not raise the click handling.
    QCOMPARE(ui::insertSorted(&combo, QStringLiteral("Gamma")), 7);
    QCOMPARE(combo.itemText(7), QStringLiteral("Gamma"));
    QCOMPARE(combo.currentText(), Select);
    QCOMPARE(clicks, 1);
}

void LocationCascadeTest::loadChainInTheServiceOrder_data()
{
    QTest::addColumn<ProfileFamily>("family");
    QTest::newRow("new member") << ProfileFamily::NewMember;
    QTest::newRow("edit profile") << ProfileFamily::EditProfile;
}

// Member "ann" is loaded while the service answers every request in the order it was sent; every
// selection made from code raises the list's Click handling, so each location request below the
// countries goes out twice.
void LocationCascadeTest::loadChainInTheServiceOrder()
{
    QFETCH(ProfileFamily, family);
    Profile p(family);
    p.responder.fillSample();
    // In the edit family this member's name is also carried in the chunk requests.
    p.session.setCurrentMember({.username = QStringLiteral("ann")});
    const bool edit = family == ProfileFamily::EditProfile;
    // The wizard names the member in its first chunk request only.
    const QStringList member = edit ? QStringList{QStringLiteral("ann")} : QStringList{};

    // start sends the first chunk request; each reply then drives the next request.
    p.chain->start(QStringLiteral("ann"));

    // The town request for Canada while the province is still the placeholder. It is expected
    // eight times: four province replies, each asking twice.
    const QString selectCity = p.request("LOADCITYTOWN", {"Canada", Select});
    const QStringList expected = {
        p.request("LOADUSERDATA-1", {"ann"}),
        // USERDATA-1
        p.request("LOADCOUNTRY"), p.request("LOADUSERDATA-2", member),
        // COUNTRYDATA: "<Select>" selected (Click), then the level below
        p.request("LOADPROVSTATE", {Select}), p.request("LOADPROVSTATE", {Select}),
        // USERDATA-2: Canada selected (Click), then the chain's own requests
        p.request("LOADPROVSTATE", {"Canada"}), p.request("LOADPROVSTATE", {"Canada"}),
        p.request("LOADUSERDATA-3", member),
        // four PROVSTATEDATA replies, each refilling and asking twice for the towns of "<Select>"
        selectCity, selectCity, selectCity, selectCity, selectCity, selectCity, selectCity, selectCity,
        // USERDATA-3: Ontario selected (Click), then the chain's own requests
        p.request("LOADCITYTOWN", {"Canada", "Ontario"}), p.request("LOADCITYTOWN", {"Canada", "Ontario"}),
        p.request("LOADUSERDATA-4", member),
        // ten CITYTOWNDATA replies ask for nothing; USERDATA-4 ends the chain
    };
    // The email arrives in the last chunk, so waiting for it waits for the whole chain.
    QTRY_COMPARE(p.email.text(), QStringLiteral("ann@example.com"));
    QCOMPARE(p.peer.bodies(), expected);

    // The user name box is filled only in the edit family. The confirmation box is filled only in
    // the wizard, where it mirrors the password.
    QCOMPARE(p.username.text(), edit ? QStringLiteral("ann") : QString());
    QCOMPARE(p.password.text(), QStringLiteral("Secret1"));
    QCOMPARE(p.confirm.text(), edit ? QString() : QStringLiteral("Secret1"));
    QCOMPARE(p.firstName.text(), QStringLiteral("Ann"));
    QCOMPARE(p.lastName.text(), QStringLiteral("Lee"));
    QCOMPARE(entries(p.country), QStringList({Select, "Brazil", "Canada"}));
    QCOMPARE(p.country.currentText(), QStringLiteral("Canada"));
    QCOMPARE(entries(p.provState), QStringList({Select, "Ontario", "Quebec"}));
    QCOMPARE(p.provState.currentText(), QStringLiteral("Ontario"));
    QCOMPARE(entries(p.cityTown), QStringList({Select, "Ottawa", "Toronto"}));
    QCOMPARE(p.cityTown.currentText(), QStringLiteral("Toronto"));
    QCOMPARE(p.phone.text(), QStringLiteral("5551234"));
    QCOMPARE(p.locatedIn.text(), QStringLiteral("the old mill"));
    // Clicks: 1 country fill, 1 country pick, 4 province fills, 1 province pick, 10 town fills, 1 town pick.
    QCOMPARE(p.afterPicks, 18);
}

void LocationCascadeTest::emptyListResetsTheLevelsBelow_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("refilled");
    QTest::addColumn<QStringList>("requests");

    // Each row names the reply that arrives with a zero count, the box it refills, and the
    // requests the reset must send. A town reply sends none.
    QTest::newRow("countries") << "COUNTRYDATA"
                               << "cboCountry" << QStringList{"LOADPROVSTATE¦<Select>", "LOADPROVSTATE¦<Select>"};
    QTest::newRow("provinces") << "PROVSTATEDATA"
                               << "cboProvState"
                               << QStringList{"LOADCITYTOWN¦Brazil¦<Select>", "LOADCITYTOWN¦Brazil¦<Select>"};
    QTest::newRow("towns") << "CITYTOWNDATA"
                           << "cboCityTown" << QStringList{};
}

void LocationCascadeTest::emptyListResetsTheLevelsBelow()
{
    QFETCH(QString, reply);
    QFETCH(QString, refilled);
    QFETCH(QStringList, requests);

    for (const ProfileFamily family : {ProfileFamily::NewMember, ProfileFamily::EditProfile}) {
        Profile p(family);
        // Province and town requests are left unanswered, so only the replies this test sends
        // change the boxes.
        p.responder.unanswered = {p.prefix + "LOADPROVSTATE", p.prefix + "LOADCITYTOWN"};
        p.country.setObjectName(QStringLiteral("cboCountry"));
        p.provState.setObjectName(QStringLiteral("cboProvState"));
        p.cityTown.setObjectName(QStringLiteral("cboCityTown"));
        // fillSilently fills a box without raising the click handling, so afterPicks counts only
        // what the replies cause.
        ui::fillSilently(&p.country, {Select, "Brazil"});
        p.country.setCurrentIndex(1);
        ui::fillSilently(&p.provState, {Select, "Bahia"});
        ui::fillSilently(&p.cityTown, {Select, "Salvador"});

        // A count of zero followed by a stray name gives an empty list, leaving only the
        // placeholder in the box.
        p.responder.send(body(p.prefix + reply, {"0", "stray"}));
        // A town list sends nothing: a later country list's requests show that nothing came before them.
        p.responder.send(body(p.prefix + "COUNTRYDATA", {"1", "Chile"}));
        QStringList expected;
        for (const QString& request : requests) {
            expected << p.prefix + request;
        }
        // Every expected sequence ends with the two requests raised by the later country list.
        expected << p.prefix + "LOADPROVSTATE¦<Select>" << p.prefix + "LOADPROVSTATE¦<Select>";
        // Waits for the count first, so the full comparison is not made against a partial list.
        QTRY_COMPARE(p.peer.bodies().size(), expected.size());
        QCOMPARE(p.peer.bodies(), expected);
        // The country box is refilled again by the later country list, so only the province and
        // town boxes are checked for a lone placeholder.
        if (refilled != QLatin1String("cboCountry")) {
            auto* list = p.host.findChild<QComboBox*>(refilled);
            QCOMPARE(entries(*list), QStringList{Select});
            QCOMPARE(list->currentText(), Select);
        }
        // Two clicks in every row: one from the empty reply's fill and one from the later country
        // fill.
        QCOMPARE(p.afterPicks, 2);
    }
}

void LocationCascadeTest::pickingACountryRefillsBothLevelsBelow()
{
    Profile p(ProfileFamily::EditProfile);
    p.responder.fillSample();
    ui::fillSilently(&p.country, {Select, "Brazil", "Canada"});
    p.country.setCurrentIndex(0);
    ui::fillSilently(&p.provState, {Select, "Bahia"});
    ui::fillSilently(&p.cityTown, {Select, "Salvador"});

    // The user moves from "<Select>" to the next entry, Brazil, then to Canada.
    p.country.setFocus();
    // Down moves from the placeholder to Brazil. The pick sends one province request, then two
    // town requests for Brazil with no province chosen.
    QTest::keyClick(&p.country, Qt::Key_Down);
    QTRY_COMPARE(p.peer.bodies().size(), 3);
    QCOMPARE(p.peer.bodies(), QStringList({"EP_LOADPROVSTATE¦Brazil", "EP_LOADCITYTOWN¦Brazil¦<Select>",
                                           "EP_LOADCITYTOWN¦Brazil¦<Select>"}));
    // Both lower boxes end up holding just the placeholder.
    QTRY_COMPARE(entries(p.cityTown), QStringList{Select});
    QCOMPARE(entries(p.provState), QStringList{Select});

    QTest::keyClick(&p.country, Qt::Key_Down);
    QTRY_COMPARE(entries(p.provState), QStringList({Select, "Ontario", "Quebec"}));
    QCOMPARE(p.provState.currentText(), Select);
    QCOMPARE(p.peer.bodies().value(3), QStringLiteral("EP_LOADPROVSTATE¦Canada"));

    // Picking a province asks for its towns; picking a town asks for nothing.
    p.provState.setFocus();
    QTest::keyClick(&p.provState, Qt::Key_Down);
    QTRY_COMPARE(entries(p.cityTown), QStringList({Select, "Ottawa", "Toronto"}));
    QCOMPARE(p.cityTown.currentText(), Select);
    // Remembers how many bodies were sent before the town pick.
    const qsizetype sent = p.peer.bodies().size();
    QCOMPARE(p.peer.bodies().last(), QStringLiteral("EP_LOADCITYTOWN¦Canada¦Ontario"));
    p.cityTown.setFocus();
    QTest::keyClick(&p.cityTown, Qt::Key_Down);
    QCOMPARE(p.cityTown.currentText(), QStringLiteral("Ottawa"));
    // A town pick sends nothing, so a PING sent right after must be the very next body. This
    // proves the silence without waiting on it.
    p.session.sendCommand(u"PING¦");
    QTRY_COMPARE(p.peer.bodies().size(), sent + 1);
    QCOMPARE(p.peer.bodies().last(), QStringLiteral("PING¦"));
}

// The old country's province and town, left shown until the new lists came, were sent with the new
// country by a quick Save, which the service refuses without an answer.
void LocationCascadeTest::aPickEmptiesTheLevelsBelowUntilTheirListsCome()
{
    Profile p(ProfileFamily::EditProfile);
    p.responder.fillSample();
    ui::fillSilently(&p.country, {Select, "Brazil", "Canada"});
    ui::fillSilently(&p.provState, {Select, "Bahia"});
    ui::fillSilently(&p.cityTown, {Select, "Salvador"});
    // All three levels start on a real entry, so the pick below must visibly clear the lower two.
    p.country.setCurrentIndex(1);
    p.provState.setCurrentIndex(1);
    p.cityTown.setCurrentIndex(1);

    p.country.setFocus();
    QTest::keyClick(&p.country, Qt::Key_Down);
    // The lower boxes are emptied at once, before their new lists arrive, which these checks
    // without polling confirm.
    QCOMPARE(p.country.currentText(), QStringLiteral("Canada"));
    QCOMPARE(entries(p.provState), QStringList{Select});
    QCOMPARE(p.provState.currentText(), Select);
    QCOMPARE(entries(p.cityTown), QStringList{Select});
    QCOMPARE(p.cityTown.currentText(), Select);
    QTRY_COMPARE(entries(p.provState), QStringList({Select, "Ontario", "Quebec"}));

    p.provState.setFocus();
    QTest::keyClick(&p.provState, Qt::Key_Down);
    // Picking a province likewise clears the towns at once, before their list comes.
    QCOMPARE(entries(p.cityTown), QStringList{Select});
    QTRY_COMPARE(entries(p.cityTown), QStringList({Select, "Ottawa", "Toronto"}));
}

void LocationCascadeTest::storedValueMissingFromItsList_data()
{
    QTest::addColumn<ProfileFamily>("family");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("listed");

    const QStringList plain{Select, "Brazil", "Canada"};
    // The wizard shows the placeholder for an unknown stored country. Edit profile inserts the
    // unknown value in sorted order and shows it. An empty stored value shows the placeholder in
    // both families.
    QTest::newRow("wizard, unknown") << ProfileFamily::NewMember << "Atlantis" << Select << plain;
    QTest::newRow("wizard, empty") << ProfileFamily::NewMember << "" << Select << plain;
    QTest::newRow("edit, unknown") << ProfileFamily::EditProfile << "Atlantis"
                                   << "Atlantis" << QStringList{Select, "Atlantis", "Brazil", "Canada"};
    QTest::newRow("edit, empty") << ProfileFamily::EditProfile << "" << Select << plain;
    QTest::newRow("edit, known") << ProfileFamily::EditProfile << "Brazil"
                                 << "Brazil" << plain;
}

void LocationCascadeTest::storedValueMissingFromItsList()
{
    QFETCH(ProfileFamily, family);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QStringList, listed);

    Profile p(family);
    p.responder.fillSample();
    // Province and town are blanked so that only the country level decides the result.
    p.responder.profiles[QStringLiteral("ann")].country = stored;
    p.responder.profiles[QStringLiteral("ann")].provState = QString();
    p.responder.profiles[QStringLiteral("ann")].cityTown = QString();
    p.session.setCurrentMember({.username = QStringLiteral("ann")});
    p.chain->start(QStringLiteral("ann"));

    QTRY_COMPARE(p.email.text(), QStringLiteral("ann@example.com"));
    QCOMPARE(entries(p.country), listed);
    QCOMPARE(p.country.currentText(), shown);
    QCOMPARE(p.provState.currentText(), Select);
    QCOMPARE(p.cityTown.currentText(), Select);
    // The chain went on with the list as it stands.
    QVERIFY(p.peer.bodies().contains(p.request("LOADPROVSTATE", {shown})));
}

void LocationCascadeTest::failedCheckMovesTheFocus_data()
{
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("confirmationAfter");

    // A matching confirmation passes and leaves focus on the first name. A case difference fails,
    // moves focus to the confirmation box and empties it. An empty confirmation fails with the
    // fill-all message, moves focus to the password box, and leaves the confirmation empty.
    QTest::newRow("passes") << "Secret1" << QString() << "txtFirstName"
                            << "Secret1";
    QTest::newRow("case differs") << "secret1"
                                  << "This field must be the same as the above field."
                                  << "txtConfirmPassword"
                                  << "";
    QTest::newRow("missing") << ""
                             << "You must fill in all of the fields to continue."
                             << "txtPassword"
                             << "";
}

void LocationCascadeTest::failedCheckMovesTheFocus()
{
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    QFETCH(QString, confirmationAfter);

    Profile p(ProfileFamily::NewMember);
    p.responder.fillSample();
    p.chain->start(QStringLiteral("ann"));
    QTRY_COMPARE(p.email.text(), QStringLiteral("ann@example.com"));
    // Names are set after the chain finishes so the focus check can report widgets by name.
    p.password.setObjectName(QStringLiteral("txtPassword"));
    p.confirm.setObjectName(QStringLiteral("txtConfirmPassword"));
    p.firstName.setObjectName(QStringLiteral("txtFirstName"));
    // Focus only moves within an active window, so host is shown and made active first.
    p.host.show();
    QVERIFY(QTest::qWaitForWindowActive(&p.host));
    p.firstName.setFocus();
    p.confirm.setText(confirmation);

    // runProfileChecks returns true only in the row that expects no message.
    QCOMPARE(account::runProfileChecks(p.form, p.prompts, &p.host), message.isEmpty());
    QCOMPARE(p.prompts.texts(), message.isEmpty() ? QStringList{} : QStringList{message});
    if (!message.isEmpty()) {
        QCOMPARE(p.prompts.shown.first().title, QStringLiteral("Error"));
        QCOMPARE(p.prompts.shown.first().icon, ui::Icon::Critical);
    }
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QCOMPARE(p.confirm.text(), confirmationAfter);
}

QTEST_MAIN(LocationCascadeTest)
#include "tst_locationcascade.moc"
