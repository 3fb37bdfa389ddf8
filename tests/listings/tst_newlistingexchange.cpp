/*
 * Drives a NewListingExchange over a real socket against the scripted peer of an ExchangeFixture,
 * checking the exact bodies it writes and the signals it emits for each reply. Each test gets a
 * fresh state from init: a connected session for member alice, a new AddedListings and a new
 * exchange built on both. Each call to sent() yields only the bodies written since the previous
 * call, so a bare sent() discards earlier traffic, and m_peer->send() plays the service's reply.
 * Several tests break and restore the connection to check what the exchange repeats, forgets or
 * leaves to AddedListings once it is gone.
 */
#include "connection/session.h"
#include "listings/core/addedlistings.h"
#include "listings/core/newlistingexchange.h"
#include "photos/core/photoupload.h"
#include "support/exchangefixture.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace hq;
using listings::ListingRecord;
using listings::NewListingExchange;

namespace {

// Builds a reply body by joining the fields with the same ¦ separator the expected strings show,
// e.g. {"NL_LISTINGADDED", "42"} gives "NL_LISTINGADDED¦42"; an empty part yields two adjacent
// separators.
QString body(const QStringList& parts)
{
    return parts.join(QChar(0x00A6));
}

// Four empty slots: the photo step ends at once.
class NoPhotos final : public photos::PhotoSlotAccess
{
public:
    QString photoPath(int) const override { return {}; }
    QFuture<photos::ReducedPhoto> reducedPhoto(int) override { return {}; }
    // Status and progress reports are dropped, so the test sees the photo step only through
    // photosFinished and the NL_NOPHOTO bodies.
    void setPhotoStatus(int, const QString&) override {}
    void setUploadProgress(int, qint64, qint64) override {}
};

// The one record most tests send: category and subCategory end the NL_ADDLISTING body, the texts
// form save 1 with the unset each as an empty field, and the five specifics form save 2 with slots
// 1, 3 and 4 empty.
ListingRecord redCar()
{
    return {.category = QStringLiteral("Toys"),
            .subCategory = QStringLiteral("Cars"),
            .title = QStringLiteral("Red car"),
            .description = QStringLiteral("Die-cast"),
            .priceMethod = QStringLiteral("Price"),
            .price = QStringLiteral("12.50"),
            .memo = QStringLiteral("Boxed\nMint"),
            .specifics = {QStringLiteral("Ford"), {}, QStringLiteral("1999"), {}, {}},
            .displayName = true};
}

} // namespace

// The new listing exchange without a window, against a scripted service.
class NewListingExchangeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void postsAListing();
    void onlyTheLastSubCategoryListIsPassedOn();
    void aTextEndingInHalfAMarkerIsNotSent_data();
    void aTextEndingInHalfAMarkerIsNotSent();
    void leaving_data();
    void leaving();
    void aSaveLostWithItsConnectionIsAskedAgain();
    void whatWaitsForAMemberWaitsForThatMember();
    void anAddRefusedInSilenceLeavesNoPlaceForTheNext();
    void twoExchangesAtOnceEachGetTheirOwnAnswers();

private:
    QStringList sent() { return m_fx->sent(); }
    void reachStoredDetails();

    // Declared before the raw pointers into it; they stay valid only while the fixture lives.
    std::unique_ptr<testsupport::ExchangeFixture> m_fx;
    testsupport::ScriptedPeer* m_peer = nullptr;
    connection::ClientSession* m_session = nullptr;
    std::unique_ptr<listings::AddedListings> m_added;
    // A QPointer because tests delete the exchange themselves; it then reads null and the delete
    // in cleanup does nothing.
    QPointer<NewListingExchange> m_exchange;
};

void NewListingExchangeTest::init()
{
    m_fx = std::make_unique<testsupport::ExchangeFixture>(QStringLiteral("alice"));
    m_peer = m_fx->peer.get();
    m_session = m_fx->session.get();
    // The peer must already listen before the session connects to it.
    QVERIFY(m_peer->isListening());
    // The member is set before connecting, since the add body carries the username, country,
    // province and city shown in postsAListing.
    m_session->setCurrentMember({.username = QStringLiteral("alice"),
                                 .country = QStringLiteral("Canada"),
                                 .provState = QStringLiteral("Ontario"),
                                 .cityTown = QStringLiteral("Ottawa")});
    QVERIFY(m_fx->connect());
    m_added = std::make_unique<listings::AddedListings>(*m_session);
    // Parented to the session, and given the AddedListings it hands leftover work to when it goes.
    m_exchange = new NewListingExchange(*m_session, *m_added, m_session);
}

void NewListingExchangeTest::cleanup()
{
    // Deleted first, while the AddedListings it refers to and the session still exist; reversing
    // the order would leave it holding a dangling reference.
    delete m_exchange;
    m_added.reset();
    m_fx.reset();
}

// Brings the exchange to listing 42 with its details save sent but unanswered, then drops the sent
// bodies so the caller sees only what follows.
void NewListingExchangeTest::reachStoredDetails()
{
    QSignalSpy added(m_exchange.data(), &NewListingExchange::listingAdded);
    m_exchange->add(redCar());
    m_peer->send(body({QStringLiteral("NL_LISTINGADDED"), QStringLiteral("42")}));
    QTRY_COMPARE(added.count(), 1);
    QVERIFY(m_exchange->storeDetails(redCar()));
    sent();
}

// Walks the wizard's steps in order, each request answered before the next one is made.
void NewListingExchangeTest::postsAListing()
{
    QSignalSpy categories(m_exchange.data(), &NewListingExchange::categoriesLoaded);
    m_exchange->loadCategories();
    QCOMPARE(sent(), QStringList{QStringLiteral("NL_LOADCATEGORY¦")});
    m_peer->send(body(
        {QStringLiteral("NL_CATEGORYDATA"), QStringLiteral("2"), QStringLiteral("Toys"), QStringLiteral("Books")}));
    QTRY_COMPARE(categories.count(), 1);
    // The count field (2) is consumed; the signal carries only the names.
    QCOMPARE(categories.at(0).at(0).toStringList(), QStringList({QStringLiteral("Toys"), QStringLiteral("Books")}));

    QSignalSpy added(m_exchange.data(), &NewListingExchange::listingAdded);
    m_exchange->add(redCar());
    QCOMPARE(sent(), QStringList{QStringLiteral("NL_ADDLISTING¦alice¦Canada¦Ontario¦Ottawa¦Toys¦Cars")});
    m_peer->send(body({QStringLiteral("NL_LISTINGADDED"), QStringLiteral("42")}));
    QTRY_COMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).toString(), QStringLiteral("42"));
    QCOMPARE(m_exchange->listingId(), QStringLiteral("42"));

    QSignalSpy details(m_exchange.data(), &NewListingExchange::detailsStored);
    QVERIFY(m_exchange->storeDetails(redCar()));
    // Save 1 carries the id and the typed texts; the memo's newline goes out as CRLF.
    QCOMPARE(sent(),
             QStringList{QStringLiteral("NL_EDITLISTING-1¦42¦Red car¦Die-cast¦Price¦12.50¦¦Boxed\r\nMint¦-1¦0¦0")});
    // The reply is a bare name with no separator; its -1 matches the save's -1.
    m_peer->send(QStringLiteral("NL_USERDATAUPDATED-1"));
    QTRY_COMPARE(details.count(), 1);

    QSignalSpy names(m_exchange.data(), &NewListingExchange::specificsLoaded);
    m_exchange->loadSpecifics(QStringLiteral("Toys"), QStringLiteral("Cars"));
    QCOMPARE(sent(), QStringList{QStringLiteral("NL_LOADSPECIFICS¦Toys¦Cars¦")});
    m_peer->send(
        body({QStringLiteral("NL_SPECIFICSDATA"), QStringLiteral("Make"), {}, QStringLiteral("Year"), {}, {}}));
    QTRY_COMPARE(names.count(), 1);
    // The names come as a fixed array of SpecificCount slots; the empty reply fields stay empty at
    // 1, 3 and 4.
    const auto shown = names.at(0).at(0).value<std::array<QString, listings::SpecificCount>>();
    QCOMPARE(shown[0], QStringLiteral("Make"));
    QCOMPARE(shown[2], QStringLiteral("Year"));

    QSignalSpy specifics(m_exchange.data(), &NewListingExchange::specificsStored);
    QVERIFY(m_exchange->storeSpecifics(redCar()));
    // Save 2 carries the id and all five specifics, the empty ones as empty fields.
    QCOMPARE(sent(), QStringList{QStringLiteral("NL_EDITLISTING-2¦42¦Ford¦¦1999¦¦")});
    m_peer->send(QStringLiteral("NL_USERDATAUPDATED-2"));
    QTRY_COMPARE(specifics.count(), 1);

    NoPhotos slots;
    QSignalSpy photosDone(m_exchange.data(), &NewListingExchange::photosFinished);
    m_exchange->sendPhotos(slots);
    QTRY_COMPARE(photosDone.count(), 1);
    // One body per slot, numbered 1 to 4, all sent before photosFinished.
    QCOMPARE(sent(), QStringList({QStringLiteral("NL_NOPHOTO-1¦42¦"), QStringLiteral("NL_NOPHOTO-2¦42¦"),
                                  QStringLiteral("NL_NOPHOTO-3¦42¦"), QStringLiteral("NL_NOPHOTO-4¦42¦")}));
    // Nothing is sent in reply here; the test ends once the body is seen.
    m_exchange->publish();
    QCOMPARE(sent(), QStringList{QStringLiteral("NL_PUBLISHLISTING¦42")});
}

void NewListingExchangeTest::onlyTheLastSubCategoryListIsPassedOn()
{
    QSignalSpy lists(m_exchange.data(), &NewListingExchange::subCategoriesLoaded);
    m_exchange->loadSubCategories(QStringLiteral("Toys"));
    m_exchange->loadSubCategories(QStringLiteral("Books"));
    QCOMPARE(sent(),
             QStringList({QStringLiteral("NL_LOADSUBCATEGORY¦Toys"), QStringLiteral("NL_LOADSUBCATEGORY¦Books")}));
    m_peer->send(body({QStringLiteral("NL_SUBCATEGORYDATA"), QStringLiteral("1"), QStringLiteral("Cars")}));
    m_peer->send(body({QStringLiteral("NL_SUBCATEGORYDATA"), QStringLiteral("1"), QStringLiteral("Novels")}));
    QTRY_COMPARE(lists.count(), 1);
    QCOMPARE(lists.at(0).at(0).toStringList(), QStringList{QStringLiteral("Novels")});
    // A list asked for on a connection that was then lost never comes: the next one counts.
    m_exchange->loadSubCategories(QStringLiteral("Toys"));
    sent();
    m_peer->dropClient();
    // Waits until the client side has seen the drop, otherwise connect() could run on a socket
    // still closing.
    QTRY_COMPARE(m_session->mainSocket()->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(m_fx->connect());
    m_exchange->loadSubCategories(QStringLiteral("Games"));
    m_peer->send(body({QStringLiteral("NL_SUBCATEGORYDATA"), QStringLiteral("1"), QStringLiteral("Chess")}));
    // The Chess reply is emitted rather than being taken as the answer to the lost Toys request,
    // bringing the count to 2.
    QTRY_COMPARE(lists.count(), 2);
    QCOMPARE(lists.at(1).at(0).toStringList(), QStringList{QStringLiteral("Chess")});
}

void NewListingExchangeTest::aTextEndingInHalfAMarkerIsNotSent_data()
{
    QTest::addColumn<bool>("details");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("ending");
    // Every typed text of both saves, each with one of the three endings.
    const QStringList endings{QStringLiteral("!<"), QStringLiteral("!>"), QStringLiteral("!#")};
    // Five details rows indexing title, description, price, each and memo; the ending rotates with
    // field % 3, so the memo (4) gets "!>".
    for (int field = 0; field < 5; ++field) {
        QTest::addRow("details %d", field) << true << field << endings.at(field % 3);
    }
    for (int field = 0; field < listings::SpecificCount; ++field) {
        QTest::addRow("specific %d", field) << false << field << endings.at(field % 3);
    }
}

void NewListingExchangeTest::aTextEndingInHalfAMarkerIsNotSent()
{
    QFETCH(bool, details);
    QFETCH(int, field);
    QFETCH(QString, ending);
    ListingRecord listing = redCar();
    if (details) {
        const std::array<QString*, 5> texts{&listing.title, &listing.description, &listing.price, &listing.each,
                                            &listing.memo};
        *texts[size_t(field)] += ending;
    } else {
        // A specific is replaced outright by "x" plus the ending, since most of redCar's specifics
        // are empty.
        listing.specifics[size_t(field)] = QStringLiteral("x") + ending;
    }
    // The store reports false and writes nothing.
    QVERIFY(!(details ? m_exchange->storeDetails(listing) : m_exchange->storeSpecifics(listing)));
    QCOMPARE(sent(), QStringList());
    // Nothing is kept to be asked again either.
    Q_EMIT m_session->resumed();
    QCOMPARE(sent(), QStringList());
}

void NewListingExchangeTest::leaving_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<QStringList>("expected");
    const QString del = QStringLiteral("NL_DELETELISTING¦42");
    // Each row names when the exchange is left and the bodies expected after it is deleted.
    QTest::newRow("with its id") << QStringLiteral("added") << QStringList{del};
    // A list request shows whether the add was refused: its place goes then.
    QTest::newRow("before its id came") << QStringLiteral("asked")
                                        << QStringList{QStringLiteral("NL_LOADSPECIFICS¦Toys¦Cars¦"), del};
    QTest::newRow("with its id, away") << QStringLiteral("away") << QStringList{del};
    // A published listing is not deleted when its exchange goes.
    QTest::newRow("at the end") << QStringLiteral("end") << QStringList{QStringLiteral("NL_PUBLISHLISTING¦42")};
    // Leaving while away: the body is written only on resume, after the exchange is gone.
    QTest::newRow("at the end, away") << QStringLiteral("end away")
                                      << QStringList{QStringLiteral("NL_PUBLISHLISTING¦42")};
}

void NewListingExchangeTest::leaving()
{
    QFETCH(QString, when);
    QFETCH(QStringList, expected);
    m_exchange->add(redCar());
    // In the asked row the add stays unanswered, so the exchange never holds an id.
    if (when != QLatin1String("asked")) {
        QSignalSpy added(m_exchange.data(), &NewListingExchange::listingAdded);
        m_peer->send(body({QStringLiteral("NL_LISTINGADDED"), QStringLiteral("42")}));
        QTRY_COMPARE(added.count(), 1);
    }
    sent();
    // Rows ending in away lose the connection before leaving.
    const bool away = when.endsWith(QLatin1String("away"));
    if (away) {
        m_fx->lose();
    }
    if (when.startsWith(QLatin1String("end"))) {
        m_exchange->publish();
    } else {
        // For the asked row, abandon also sends a specifics list request ahead of the delete, as
        // that row's expected list shows.
        m_exchange->abandon();
    }
    // Deleted before any further reply, so anything sent from here on comes from elsewhere than
    // the exchange.
    delete m_exchange;
    if (away) {
        QVERIFY(m_fx->resume());
    } else if (when == QLatin1String("asked")) {
        // The answer comes after the exchange has gone: nothing else will ever know that id.
        m_peer->send(body({QStringLiteral("NL_LISTINGADDED"), QStringLiteral("42")}));
        // Waits for the peer to receive the delete before reading the sent bodies.
        QTRY_COMPARE(m_peer->count(QStringLiteral("NL_DELETELISTING")), 1);
    }
    QCOMPARE(sent(), expected);
}

void NewListingExchangeTest::aSaveLostWithItsConnectionIsAskedAgain()
{
    // The details save is pending when the connection goes.
    reachStoredDetails();
    m_fx->lose();
    // The resume repeats the lost save word for word.
    QVERIFY(m_fx->resume());
    QCOMPARE(sent(),
             QStringList{QStringLiteral("NL_EDITLISTING-1¦42¦Red car¦Die-cast¦Price¦12.50¦¦Boxed\r\nMint¦-1¦0¦0")});
    // Once answered, it is not asked a third time.
    QSignalSpy details(m_exchange.data(), &NewListingExchange::detailsStored);
    m_peer->send(QStringLiteral("NL_USERDATAUPDATED-1"));
    QTRY_COMPARE(details.count(), 1);
    // A further resume sends nothing once the save was answered.
    Q_EMIT m_session->resumed();
    QCOMPARE(sent(), QStringList());
}

void NewListingExchangeTest::whatWaitsForAMemberWaitsForThatMember()
{
    m_exchange->add(redCar());
    QSignalSpy added(m_exchange.data(), &NewListingExchange::listingAdded);
    m_peer->send(body({QStringLiteral("NL_LISTINGADDED"), QStringLiteral("42")}));
    QTRY_COMPARE(added.count(), 1);
    sent();
    // Alice leaves the wizard while the service is away, then logs out; Bob logs in on the same program.
    m_fx->lose();
    m_exchange->abandon();
    delete m_exchange;
    // Abandoning while away leaves the delete waiting under alice's name.
    QCOMPARE(m_added->waitingMembers(), QStringList{QStringLiteral("alice")});
    // An empty member stands for logging out.
    m_session->setCurrentMember({});
    m_session->setCurrentMember({.username = QStringLiteral("bob")});
    QVERIFY(m_fx->resume());
    // Bob's resume writes nothing of alice's.
    QCOMPARE(sent(), QStringList());
    // Alice's listing is deleted in her own session, at her next login.
    m_session->setCurrentMember({.username = QStringLiteral("alice")});
    // Setting alice again sends her delete at once, with no resume needed, and empties the waiting
    // list.
    QCOMPARE(sent(), QStringList{QStringLiteral("NL_DELETELISTING¦42")});
    QCOMPARE(m_added->waitingMembers(), QStringList());
}

void NewListingExchangeTest::anAddRefusedInSilenceLeavesNoPlaceForTheNext()
{
    // A service at the member's listing limit: the first add is refused without a word, the next one
    // (a listing was removed meanwhile) makes listing 99; every list request is answered.
    int adds = 0;
    // Counts only add requests: the first gets no reply, the second gets listing 99, and every
    // specifics list gets five empty names.
    connect(m_peer, &testsupport::ScriptedPeer::bodyReceived, this, [&](const QString& received) {
        if (received.startsWith(QStringLiteral("NL_ADDLISTING")) && ++adds == 2) {
            m_peer->send(body({QStringLiteral("NL_LISTINGADDED"), QStringLiteral("99")}));
        } else if (received.startsWith(QStringLiteral("NL_LOADSPECIFICS"))) {
            m_peer->send(body({QStringLiteral("NL_SPECIFICSDATA"), {}, {}, {}, {}, {}}));
        }
    });
    m_exchange->add(redCar());
    sent();
    // The member gives up on the wizard that waits in vain, and opens another.
    m_exchange->abandon();
    delete m_exchange;
    m_exchange = new NewListingExchange(*m_session, *m_added, m_session);
    QSignalSpy added(m_exchange.data(), &NewListingExchange::listingAdded);
    m_exchange->add(redCar());
    QTRY_COMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).toString(), QStringLiteral("99"));
    // The id that came for the second add is not mistaken for the first add's, so no delete goes
    // out for it.
    QCOMPARE(m_peer->count(u"NL_DELETELISTING"), 0);
    QVERIFY(!sent().contains(QStringLiteral("NL_DELETELISTING¦99")));
}

void NewListingExchangeTest::twoExchangesAtOnceEachGetTheirOwnAnswers()
{
    // A service that answers in order: each add makes the next id from 41 on, every save is stored
    // except listing 42's specifics, and a specifics list names its category.
    int adds = 0;
    connect(m_peer, &testsupport::ScriptedPeer::bodyReceived, this, [&](const QString& received) {
        // Splits on the same separator body() joins with.
        const QStringList f = received.split(QChar(0x00A6));
        if (f.at(0) == QLatin1String("NL_ADDLISTING")) {
            // Ids are handed out in arrival order: 41 for the first add, 42 for the second.
            m_peer->send(body({QStringLiteral("NL_LISTINGADDED"), QString::number(41 + adds++)}));
        } else if (f.at(0) == QLatin1String("NL_EDITLISTING-1")) {
            m_peer->send(QStringLiteral("NL_USERDATAUPDATED-1"));
        } else if (f.at(0) == QLatin1String("NL_EDITLISTING-2") && f.at(1) != QLatin1String("42")) {
            m_peer->send(QStringLiteral("NL_USERDATAUPDATED-2"));
        } else if (f.at(0) == QLatin1String("NL_LOADSPECIFICS")) {
            // The first name echoes the requested category, so each reply shows which request it
            // answers.
            m_peer->send(body({QStringLiteral("NL_SPECIFICSDATA"), f.at(1), {}, {}, {}, {}}));
        }
    });
    // The wizard's exchange and the outbox's, asking in turn.
    NewListingExchange* wizard = m_exchange;
    // On the stack with no parent, so it is destroyed at the end of the test, before cleanup runs.
    NewListingExchange outbox(*m_session, *m_added);
    // With this set, the test expects the outbox's unanswered specifics save to end in
    // storeRefused.
    outbox.setSettleEachSave(true);
    ListingRecord book = redCar();
    book.category = QStringLiteral("Books");
    book.subCategory = QStringLiteral("Novels");
    // Spies in the order added, details stored, specifics loaded, specifics stored, refused; held
    // by shared_ptr because a QSignalSpy, being a QObject, cannot be copied into the array.
    const auto spies = [](NewListingExchange* e) {
        return std::array{std::make_shared<QSignalSpy>(e, &NewListingExchange::listingAdded),
                          std::make_shared<QSignalSpy>(e, &NewListingExchange::detailsStored),
                          std::make_shared<QSignalSpy>(e, &NewListingExchange::specificsLoaded),
                          std::make_shared<QSignalSpy>(e, &NewListingExchange::specificsStored),
                          std::make_shared<QSignalSpy>(e, &NewListingExchange::storeRefused)};
    };
    const auto w = spies(wizard);
    const auto o = spies(&outbox);

    // The wizard adds first, so it gets 41 and the outbox 42.
    wizard->add(redCar());
    outbox.add(book);
    QTRY_COMPARE(o[0]->count(), 1);
    QCOMPARE(w[0]->count(), 1);
    QCOMPARE(wizard->listingId(), QStringLiteral("41"));
    QCOMPARE(outbox.listingId(), QStringLiteral("42"));

    // The outbox saves before the wizard; replies come back in order and each must reach its own
    // exchange.
    QVERIFY(outbox.storeDetails(book));
    QVERIFY(wizard->storeDetails(redCar()));
    wizard->loadSpecifics(redCar().category, redCar().subCategory);
    outbox.loadSpecifics(book.category, book.subCategory);
    QTRY_COMPARE(o[2]->count(), 1);
    QCOMPARE(w[2]->count(), 1);
    QCOMPARE(w[1]->count(), 1);
    QCOMPARE(o[1]->count(), 1);
    using Names = std::array<QString, listings::SpecificCount>;
    // Toys and Books show each exchange got the list for its own category.
    QCOMPARE(w[2]->at(0).at(0).value<Names>()[0], QStringLiteral("Toys"));
    QCOMPARE(o[2]->at(0).at(0).value<Names>()[0], QStringLiteral("Books"));

    // The outbox's specifics are refused in silence, the wizard's stored after them.
    QVERIFY(outbox.storeSpecifics(book));
    QVERIFY(wizard->storeSpecifics(redCar()));
    QTRY_COMPARE(w[3]->count(), 1);
    // The outbox's save ends in storeRefused once the wizard's later save is answered.
    QTRY_COMPARE(o[4]->count(), 1);
    QCOMPARE(o[3]->count(), 0);
    QCOMPARE(w[4]->count(), 0);
    // No listing is left waiting in AddedListings after both exchanges finish.
    QCOMPARE(m_added->waiting(), 0);
}

// Runs without a GUI; the QTRY macros still turn the event loop that delivers socket data.
QTEST_GUILESS_MAIN(NewListingExchangeTest)
#include "tst_newlistingexchange.moc"
