/*
 * Checks that a member logged in on one connection cannot change or read the demo member's data by
 * naming that member's user name or listing ids. It also checks that a new listing belongs to the
 * session's member, that requests sent before any login are harmless, and that the photo port
 * accepts only the exact upload it announced. One server, the demo owner's client and the second
 * member's client are created once in initTestCase and shared by every test in order. snapshot
 * turns everything the demo member owns into one string, so it can be compared before and after
 * each attempt.
 */
#include "seed.h"
#include "testclient.h"
#include "testserver.h"

#include <QTest>

using hq::protocol::WireMessage;

namespace {

const QString Demo = QString::fromLatin1(hq::server::DemoUsername);
const QString DemoPassword = QString::fromLatin1(hq::server::DemoPassword);

} // namespace

// Another member's user name or listing id in a request is never proof: it changes nothing and
// shows nothing.
class TestServerAuthorisation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void foreignRequestsChangeNothing_data();
    void foreignRequestsChangeNothing();
    void foreignReadsShowNothing();
    void newListingBelongsToTheSessionMember();
    void requestsBeforeLoginAreHarmless();
    void photoPortNeedsTheExactUpload_data();
    void photoPortNeedsTheExactUpload();

private:
    // Everything the demo member has, to compare before and after.
    QString snapshot();

    // Created in initTestCase and shared by all the tests, so state one test leaves behind carries
    // into the next.
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<TestClient> m_owner;
    std::unique_ptr<TestClient> m_intruder;
    // Taken from the demo member's single listing that matches the "honda" filter.
    QString m_listing; // the demo member's published listing with photos
    // Created in initTestCase and never published. The web page check in
    // foreignRequestsChangeNothing relies on that.
    QString m_draft;   // the demo member's unpublished draft
};

void TestServerAuthorisation::initTestCase()
{
    m_server = std::make_unique<TestServer>();
    // Every case tries the owner's name with a wrong password.
    m_server->config.loginFreeFailures = 1000;
    QVERIFY2(m_server->start(), qPrintable(m_server->lastError));
    m_owner = std::make_unique<TestClient>(m_server->mainPort());
    // The owner stays logged in for the whole run. Later checks use its refresh count to prove
    // that the session survived.
    QCOMPARE(m_owner->request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
    const WireMessage list = m_owner->request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QStringLiteral("honda")});
    // Field 1 of a refresh is the number of matching listings and field 2 is the first listing's
    // id. Exactly one listing must match.
    QCOMPARE(list.intField(1), 1);
    m_listing = list.field(2);
    // A draft with only a category and subcategory. Its id comes back in field 1.
    const WireMessage draft =
        m_owner->request(QStringLiteral("NL_ADDLISTING"),
                         {Demo, QString(), QString(), QString(), QStringLiteral("Pets"), QStringLiteral("Cats")});
    m_draft = draft.field(1);
    QVERIFY(!m_draft.isEmpty());

    // The intruder is a real member of their own, logged in on another connection.
    m_intruder = std::make_unique<TestClient>(m_server->mainPort());
    // The name must be free before it is registered. A second run against the same data would stop
    // here.
    QCOMPARE(m_intruder->request(QStringLiteral("NM_CHECKUSERNAME"), {QStringLiteral("mallory")}).code(),
             QStringLiteral("NM_USEREXSIST-N"));
    const QStringList profile{QStringLiteral("mallory"),    QStringLiteral("pw"),
                              QStringLiteral("Mal"),        QStringLiteral("Lory"),
                              QStringLiteral("Canada"),     QStringLiteral("Quebec"),
                              QStringLiteral("Laval"),      QStringLiteral("m@example.org"),
                              QStringLiteral("5145550000"), QStringLiteral("Here")};
    QCOMPARE(m_intruder->request(QStringLiteral("NM_EDITUSER"), profile).code(), QStringLiteral("NM_USERDATAUPDATED"));
    // A new account logs in only after verification. The first login answers EVERIFY and sends a
    // code to the server's outbox.
    QCOMPARE(m_intruder->request(QStringLiteral("LOGIN"), {QStringLiteral("mallory"), QStringLiteral("pw")}).code(),
             QStringLiteral("EVERIFY"));
    // The code is read back from the outbox and completes the login on the same connection.
    const QString code = lastCodeFor(m_server->outbox(), QStringLiteral("mallory"));
    QCOMPARE(m_intruder->request(QStringLiteral("EVERIFYCHECK"), {QStringLiteral("mallory"), code}).code(),
             QStringLiteral("LOGINGOOD"));
}

void TestServerAuthorisation::cleanupTestCase()
{
    // The clients go before the server they are connected to.
    m_intruder.reset();
    m_owner.reset();
    m_server.reset();
}

QString TestServerAuthorisation::snapshot()
{
    // The store is read directly, not through the protocol, so the comparison does not depend on
    // what a reply chooses to show.
    auto& store = m_server->server().store();
    QString out;
    const auto member = store.memberByName(Demo);
    if (!member) {
        // If the demo member were ever deleted, this fixed string would differ from the earlier
        // snapshot and fail the comparison.
        return QStringLiteral("no member");
    }
    const auto& p = member->profile;
    out += QStringList{p.firstName, p.lastName, p.country, p.provState, p.cityTown, p.email, p.phone, p.locatedIn}.join(
        QLatin1Char('|'));
    for (const auto& l : store.listingsOf(member->id)) {
        // QString::arg fills the lowest free placeholder first. The id fills %1, the seven strings
        // fill %2 to %8, and the published flag fills %9.
        out += QStringLiteral("\n%1|%2|%3|%4|%5|%6|%7|%8|%9")
                   .arg(l.id)
                   .arg(l.category, l.subCategory, l.title, l.description, l.priceMethod, l.price, l.memo)
                   .arg(l.published);
        out += QStringList(l.specifics.begin(), l.specifics.end()).join(QLatin1Char('|'));
        out += QStringLiteral("|%1%2%3").arg(l.dispName).arg(l.allowEmail).arg(l.dispPhone);
        // Photos are compared by a hash of their bytes. A replaced picture in the same slot is
        // still caught.
        for (const int slot : store.photoSlots(l.id)) {
            out += QStringLiteral(" photo%1:%2").arg(slot).arg(qHash(store.photo(l.id, slot)->bytes));
        }
    }
    return out;
}

void TestServerAuthorisation::foreignRequestsChangeNothing_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("fields");
    // These placeholders are replaced by the real ids in the test function, once m_listing and
    // m_draft are known.
    const QString L = QStringLiteral("{listing}");
    const QString D = QStringLiteral("{draft}");
    // The demo member's user name with a new password ("stolen"). The test then checks that this
    // password does not log the demo member in.
    const QStringList demoProfile{Demo,
                                  QStringLiteral("stolen"),
                                  QStringLiteral("X"),
                                  QStringLiteral("Y"),
                                  QStringLiteral("Canada"),
                                  QStringLiteral("Ontario"),
                                  QStringLiteral("Ottawa"),
                                  QStringLiteral("x@example.org"),
                                  QStringLiteral("1"),
                                  QStringLiteral("Z")};
    QTest::newRow("profile store") << QStringLiteral("EP_EDITUSER") << demoProfile;
    QTest::newRow("wizard profile store") << QStringLiteral("NM_EDITUSER") << demoProfile;
    QTest::newRow("wizard delete of a member") << QStringLiteral("NM_DELETEUSER") << QStringList{Demo};
    // Sent with the demo member's name. At most it can end the intruder's own session, which is
    // why each case logs in again first.
    QTest::newRow("logout of another member") << QStringLiteral("LOGOUT") << QStringList{Demo};
    QTest::newRow("details")
        << QStringLiteral("NL_EDITLISTING-1")
        << QStringList{L,  QStringLiteral("pwned"), QStringLiteral("d"), QStringLiteral("Swap"), {},
                       {}, QStringLiteral("m"),     QStringLiteral("0"), QStringLiteral("0"),    QStringLiteral("0")};
    QTest::newRow("specifics") << QStringLiteral("NL_EDITLISTING-2")
                               << QStringList{L, QStringLiteral("a"), QStringLiteral("b"), {}, {}, {}};
    QTest::newRow("whole edit") << QStringLiteral("EL_EDITLISTING")
                                << QStringList{L,
                                               QStringLiteral("Pets"),
                                               QStringLiteral("Dogs"),
                                               QStringLiteral("t"),
                                               QStringLiteral("d"),
                                               QStringLiteral("Swap"),
                                               {},
                                               {},
                                               QStringLiteral("m"),
                                               {},
                                               {},
                                               {},
                                               {},
                                               {},
                                               QStringLiteral("True"),
                                               QStringLiteral("True"),
                                               QStringLiteral("True")};
    // The same draft is tried through each family's publish code. The draft must stay unpublished
    // after each one.
    QTest::newRow("publish a draft (wizard)") << QStringLiteral("NL_PUBLISHLISTING") << QStringList{D};
    QTest::newRow("publish a draft (edit)") << QStringLiteral("EL_PUBLISHLISTING") << QStringList{D};
    QTest::newRow("publish a draft (photos)") << QStringLiteral("CP_PUBLISHLISTING") << QStringList{D};
    QTest::newRow("main delete") << QStringLiteral("MAIN_DELETELISTING") << QStringList{L};
    QTest::newRow("wizard delete") << QStringLiteral("NL_DELETELISTING") << QStringList{L};
    QTest::newRow("clear a photo (wizard)") << QStringLiteral("NL_NOPHOTO-1") << QStringList{L, {}};
    QTest::newRow("clear a photo (change)") << QStringLiteral("CP_NOPHOTO-2") << QStringList{L, {}};
    // Starting an upload on someone else's listing must not hand out an upload id.
    QTest::newRow("start an upload") << QStringLiteral("CP_UPLOADPHOTO-1") << QStringList{L, QStringLiteral("x.bmp")};
}

void TestServerAuthorisation::foreignRequestsChangeNothing()
{
    QFETCH(QString, code);
    QFETCH(QStringList, fields);
    // The substitution happens here, when the row runs.
    for (QString& f : fields) {
        f.replace(QStringLiteral("{listing}"), m_listing).replace(QStringLiteral("{draft}"), m_draft);
    }
    // Each case starts with the intruder logged in as themselves (one case logs them out).
    QCOMPARE(m_intruder->request(QStringLiteral("LOGIN"), {QStringLiteral("mallory"), QStringLiteral("pw")}).code(),
             QStringLiteral("LOGINGOOD"));
    const QString before = snapshot();
    // Sent without waiting for a reply, because many of these codes get no answer.
    m_intruder->send(code, fields);
    // Whatever the answer, it is not the one that reports a change.
    const auto reply = m_intruder->next(300);
    if (reply) {
        QVERIFY2(reply->code() == QLatin1String("MAIN_LISTINGREMOVED"), qPrintable(reply->code()));
    }
    QCOMPARE(snapshot(), before);
    // The owner's session and password are untouched.
    QCOMPARE(m_owner->request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QString()}).intField(1), 6);
    // A fresh connection, so the intruder's session takes no part in the password check.
    TestClient check(m_server->mainPort());
    QCOMPARE(check.request(QStringLiteral("LOGIN"), {Demo, QStringLiteral("stolen")}).code(),
             QStringLiteral("LOGINBAD"));
    // A published draft would be served by the web host. A 404 shows it stayed a draft.
    QCOMPARE(httpGet(m_server->webPort(), QStringLiteral("/listings/%1.htm").arg(m_draft)).status, 404);
}

void TestServerAuthorisation::foreignReadsShowNothing()
{
    // Each load answers with its usual reply code and the usual number of fields, all empty, so
    // the data cannot leak.
    const WireMessage profile = m_intruder->request(QStringLiteral("EP_LOADUSERDATA-1"), {Demo});
    QCOMPARE(profile.all(), QStringList({QStringLiteral("EP_USERDATA-1"), QString(), QString(), QString(), QString()}));
    QCOMPARE(
        m_intruder->request(QStringLiteral("EP_LOADUSERDATA-4"), {Demo}).all(),
        QStringList({QStringLiteral("EP_USERDATA-4"), QStringLiteral("<Select>"), QString(), QString(), QString()}));
    QCOMPARE(m_intruder->request(QStringLiteral("NM_LOADUSERDATA-1"), {Demo}).all(),
             QStringList({QStringLiteral("NM_USERDATA-1"), QString(), QString(), QString()}));
    QCOMPARE(m_intruder->request(QStringLiteral("EL_LOADLISTING-1"), {m_listing}).all(),
             QStringList({QStringLiteral("EL_LISTINGDATA-1"), QString()}));
    const WireMessage data = m_intruder->request(QStringLiteral("EL_LOADLISTING-3"), {m_listing});
    // The reply keeps its full 14-field shape while showing nothing.
    QCOMPARE(data.fieldCount(), 14);
    QCOMPARE(data.field(1), QString());
    // The requested row number 3 is echoed back, but the row's fields are empty.
    QCOMPARE(m_intruder->request(QStringLiteral("MAIN_GETLISTITEM"), {m_listing, QStringLiteral("3")}).all(),
             QStringList({QStringLiteral("MAIN_PUTLISTITEM"), QStringLiteral("3"), QString(), QString(), QString(),
                          QString()}));
    // The user name in a refresh is not read: the intruder sees only their own (no) listings.
    QCOMPARE(m_intruder->request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QString()}).intField(1), 0);
    // Nor can a verification be completed for someone else.
    QCOMPARE(m_intruder->request(QStringLiteral("EVERIFYCHECK"), {Demo, QStringLiteral("ABCDEFGH")}).code(),
             QStringLiteral("EVERIFYBAD"));
    // Still zero after the failed check, so the intruder's session did not turn into the demo
    // member's.
    QCOMPARE(m_intruder->request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QString()}).intField(1), 0);
}

void TestServerAuthorisation::newListingBelongsToTheSessionMember()
{
    // The request names the demo member and a Toronto location.
    const WireMessage added = m_intruder->request(
        QStringLiteral("NL_ADDLISTING"), {Demo, QStringLiteral("Canada"), QStringLiteral("Ontario"),
                                          QStringLiteral("Toronto"), QStringLiteral("Pets"), QStringLiteral("Dogs")});
    QCOMPARE(added.code(), QStringLiteral("NL_LISTINGADDED"));
    const auto listing = m_server->server().store().listing(added.field(1).toLongLong());
    QVERIFY(listing);
    // The listing belongs to the session's member, whatever name the request carried.
    QCOMPARE(listing->memberId, m_server->server().store().memberByName(QStringLiteral("mallory"))->id);
    // The city comes from the owner's profile, not from the request's location fields.
    QCOMPARE(listing->cityTown, QStringLiteral("Laval"));
    // The owner's count is still six, so nothing was added to the demo member.
    QCOMPARE(m_owner->request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QString()}).intField(1), 6);
    m_intruder->send(QStringLiteral("NL_DELETELISTING"), {added.field(1)});
    // The delete gets no reply to wait for, so the test polls the store until the listing is gone.
    // Otherwise it would change the later tests.
    QTRY_VERIFY(!m_server->server().store().listing(added.field(1).toLongLong()));
}

void TestServerAuthorisation::requestsBeforeLoginAreHarmless()
{
    // A new connection that never logs in.
    TestClient anonymous(m_server->mainPort());
    const QString before = snapshot();
    // Requests that change something get no answer; reads answer with nothing in them.
    for (const QString& code :
         {QStringLiteral("NL_ADDLISTING"), QStringLiteral("NL_PUBLISHLISTING"), QStringLiteral("EL_EDITLISTING"),
          QStringLiteral("MAIN_DELETELISTING"), QStringLiteral("EP_EDITUSER"), QStringLiteral("NL_UPLOADPHOTO-1"),
          QStringLiteral("REQUESTEVERIFY"), QStringLiteral("NM_LOADUSERDATA-2")}) {
        // Every code is sent the same three fields: a real listing id followed by a category pair.
        anonymous.send(code, {m_listing, QStringLiteral("Pets"), QStringLiteral("Dogs")});
    }
    // Only the profile chunk answers. Any other reply arriving first would fail the comparison
    // below.
    const auto chunk = anonymous.next();
    QVERIFY(chunk);
    QCOMPARE(chunk->all(), QStringList({QStringLiteral("NM_USERDATA-2"), QStringLiteral("<Select>")}));
    // Nothing else arrives within 200 ms, so the requests that change data were ignored silently.
    QVERIFY(anonymous.quiet(200));
    QCOMPARE(anonymous.request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QString()}).intField(1), 0);
    QCOMPARE(anonymous.request(QStringLiteral("EP_LOADUSERDATA-1"), {Demo}).field(1), QString());
    QCOMPARE(snapshot(), before);
}

void TestServerAuthorisation::photoPortNeedsTheExactUpload_data()
{
    // 0 sends the announced upload unchanged. 1, 2 and 3 change, in turn, its id, its slot or its
    // file name.
    QTest::addColumn<int>("mismatch");
    QTest::newRow("right upload") << 0;
    QTest::newRow("unknown id") << 1;
    QTest::newRow("other slot") << 2;
    QTest::newRow("other name") << 3;
}

void TestServerAuthorisation::photoPortNeedsTheExactUpload()
{
    QFETCH(int, mismatch);
    auto& store = m_server->server().store();
    // The announced upload's id comes back in field 1 and the server's file name in field 2.
    const WireMessage start =
        m_owner->request(QStringLiteral("NL_UPLOADPHOTO-3"), {m_listing, QStringLiteral("p.bmp")});
    QCOMPARE(start.code(), QStringLiteral("NL_STARTUPLOAD-3"));
    QString id = start.field(1);
    int slot = 3;
    QString name = start.field(2);
    if (mismatch == 1) {
        id = QStringLiteral("0123456789abcdef");
    } else if (mismatch == 2) {
        slot = 4;
    } else if (mismatch == 3) {
        name = QStringLiteral("other.bmp");
    }
    // The target slot is emptied first. Without this, a photo left there earlier would make the
    // checks below pass or fail for the wrong reason.
    store.clearPhoto(m_listing.toLongLong(), slot);
    QTcpSocket photo;
    photo.connectToHost(QHostAddress::LocalHost, m_server->photoPort());
    QVERIFY(photo.waitForConnected(5000));
    // The transfer is written in a single write: a header with the id, slot and name, a 20 by 20
    // bitmap, then the trailer.
    photo.write(QStringLiteral("OpenFile¦%1¦%2¦%3¦").arg(id).arg(slot).arg(name).toLatin1() + makeBmp(20, 20) +
                QByteArray("CloseFile\xA6"));
    if (mismatch == 0) {
        QTRY_VERIFY(store.photo(m_listing.toLongLong(), 3).has_value());
    } else {
        // The port closes a transfer that is not the upload.
        QTRY_COMPARE(photo.state(), QAbstractSocket::UnconnectedState);
        // The changed slot stays empty, so nothing was stored under the mismatching details.
        QVERIFY(!store.photo(m_listing.toLongLong(), slot).has_value());
    }
    // Empties slot 3 again so the listing's photos match the start state for the next row.
    store.clearPhoto(m_listing.toLongLong(), 3);
}

QTEST_GUILESS_MAIN(TestServerAuthorisation)
#include "tst_server_authorisation.moc"
