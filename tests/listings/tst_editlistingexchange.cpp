/*
 * Drives EditListingExchange without a window against an ExchangeFixture, which scripts the
 * service's replies and records what the exchange sends. A load asks for the category list and for
 * listing chunk 1 at once, then asks for each later chunk only after the previous one is answered.
 * A confirmed save publishes the listing and starts a new load from chunk 1. Other cases check
 * that a save ending in half a marker is refused with nothing sent, and which requests go out
 * again when the connection drops and resumes.
 */
#include "listings/core/editlistingexchange.h"
#include "support/exchangefixture.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace hq;
using listings::EditListingExchange;
using listings::ListingRecord;

namespace {

// Title, description, method, price, each, memo, specifics 1 to 5, name, e-mail, phone.
const QStringList StoredDetails =
    QStringLiteral("Red car|Die-cast|Price|12.50||Boxed\r\nMint|Ford||1999|||True|0|-1").split(QLatin1Char('|'));

// The save of the loaded listing with the title changed to Blue car: listing 17, Toys and Cars,
// the memo's line break sent back as CR LF, and the flags loaded as True, 0 and -1 written back as
// True, False and True.
const QString StoredSave = QStringLiteral(
    "EL_EDITLISTING¦17¦Toys¦Cars¦Blue car¦Die-cast¦Price¦12.50¦¦Boxed\r\nMint¦Ford¦¦1999¦¦¦True¦False¦True");

} // namespace

// The edit listing exchange without a window, against a scripted service.
class EditListingExchangeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void loadsSavesAndLoadsAgain();
    void aTextEndingInHalfAMarkerIsNotSent_data();
    void aTextEndingInHalfAMarkerIsNotSent();
    void whatWasLostWithTheConnectionIsAskedAgain_data();
    void whatWasLostWithTheConnectionIsAskedAgain();

private:
    void loadWhole();
    // The listing as loaded, retitled.
    ListingRecord edited() const;

    std::unique_ptr<testsupport::ExchangeFixture> m_fx;
    std::unique_ptr<EditListingExchange> m_exchange;
};

void EditListingExchangeTest::init()
{
    // Each test gets a new fixture whose peer must be listening and whose session must be
    // connected before the exchange for listing 17 is built on that session.
    m_fx = std::make_unique<testsupport::ExchangeFixture>(QStringLiteral("alice"));
    QVERIFY(m_fx->peer->isListening());
    QVERIFY(m_fx->connect());
    m_exchange = std::make_unique<EditListingExchange>(*m_fx->session, QStringLiteral("17"));
}

void EditListingExchangeTest::cleanup()
{
    // The exchange is reset first because it was built on the fixture's session.
    m_exchange.reset();
    m_fx.reset();
}

// Answers the three chunks but not the category list, which listingLoaded does not wait for. The
// last sent() call only discards what went out, so later comparisons see just the messages from
// the next step on.
void EditListingExchangeTest::loadWhole()
{
    QSignalSpy loaded(m_exchange.get(), &EditListingExchange::listingLoaded);
    m_exchange->load();
    m_fx->reply({QStringLiteral("EL_LISTINGDATA-1"), QStringLiteral("Toys")});
    m_fx->reply({QStringLiteral("EL_LISTINGDATA-2"), QStringLiteral("Cars")});
    m_fx->reply(QStringList{QStringLiteral("EL_LISTINGDATA-3")} + StoredDetails);
    QTRY_COMPARE(loaded.count(), 1);
    m_fx->sent();
}

ListingRecord EditListingExchangeTest::edited() const
{
    ListingRecord listing = m_exchange->savedListing();
    listing.title = QStringLiteral("Blue car");
    return listing;
}

void EditListingExchangeTest::loadsSavesAndLoadsAgain()
{
    QSignalSpy categories(m_exchange.get(), &EditListingExchange::categoriesLoaded);
    QSignalSpy category(m_exchange.get(), &EditListingExchange::categoryLoaded);
    QSignalSpy subCategory(m_exchange.get(), &EditListingExchange::subCategoryLoaded);
    QSignalSpy loaded(m_exchange.get(), &EditListingExchange::listingLoaded);
    m_exchange->load();
    QVERIFY(m_exchange->isBusy());
    // sent() returns what went out since its previous call, so each comparison below sees only the
    // requests made by the last step.
    QCOMPARE(m_fx->sent(), QStringList({QStringLiteral("EL_LOADCATEGORY¦"), QStringLiteral("EL_LOADLISTING-1¦17")}));
    m_fx->reply(
        {QStringLiteral("EL_CATEGORYDATA"), QStringLiteral("2"), QStringLiteral("Toys"), QStringLiteral("Boats")});
    QTRY_COMPARE(categories.count(), 1);
    // The count 2 is followed by two names, which arrive in the order the service gave them,
    // without sorting.
    QCOMPARE(categories.at(0).at(0).toStringList(), QStringList({QStringLiteral("Toys"), QStringLiteral("Boats")}));

    // The window asks for the list a chunk's value needs before the next chunk is asked for.
    connect(m_exchange.get(), &EditListingExchange::categoryLoaded, this,
            [this](const QString& value) { m_exchange->loadSubCategories(value); });
    // Chunk 1's value, Toys, fires categoryLoaded, whose handler asks for the sub-categories, so
    // that request goes out ahead of the request for chunk 2.
    m_fx->reply({QStringLiteral("EL_LISTINGDATA-1"), QStringLiteral("Toys")});
    QTRY_COMPARE(category.count(), 1);
    QCOMPARE(m_fx->sent(),
             QStringList({QStringLiteral("EL_LOADSUBCATEGORY¦Toys"), QStringLiteral("EL_LOADLISTING-2¦17")}));
    m_fx->reply({QStringLiteral("EL_LISTINGDATA-2"), QStringLiteral("Cars")});
    QTRY_COMPARE(subCategory.count(), 1);
    QCOMPARE(subCategory.at(0).at(0).toString(), QStringLiteral("Cars"));
    QCOMPARE(m_fx->sent(), QStringList{QStringLiteral("EL_LOADLISTING-3¦17")});
    m_fx->reply(QStringList{QStringLiteral("EL_LISTINGDATA-3")} + StoredDetails);
    QTRY_COMPARE(loaded.count(), 1);
    QVERIFY(!m_exchange->isBusy());

    // Traced from StoredDetails: Boxed\r\nMint reads back with a bare line break, specifics[2] is
    // the third specific, 1999, and the flags True, 0 and -1 read as true, false and true.
    const ListingRecord& saved = m_exchange->savedListing();
    QCOMPARE(saved.category, QStringLiteral("Toys"));
    QCOMPARE(saved.subCategory, QStringLiteral("Cars"));
    QCOMPARE(saved.title, QStringLiteral("Red car"));
    QCOMPARE(saved.memo, QStringLiteral("Boxed\nMint"));
    QCOMPARE(saved.specifics[2], QStringLiteral("1999"));
    QVERIFY(saved.displayName && !saved.allowEmail && saved.displayPhone);
    QCOMPARE(m_fx->sent(), QStringList());

    QSignalSpy stored(m_exchange.get(), &EditListingExchange::saved);
    // save returns true once its message is sent, and the exchange stays busy until the service
    // answers.
    QVERIFY(m_exchange->save(edited()));
    QVERIFY(m_exchange->isBusy());
    QCOMPARE(m_fx->sent(), QStringList{StoredSave});
    // Stored: published, then loaded again from the first chunk.
    m_fx->reply({QStringLiteral("EL_LISTINGUPDATED")});
    QTRY_COMPARE(stored.count(), 1);
    QCOMPARE(m_fx->sent(), QStringList({QStringLiteral("EL_PUBLISHLISTING¦17"), QStringLiteral("EL_LOADCATEGORY¦"),
                                        QStringLiteral("EL_LOADLISTING-1¦17")}));
    QVERIFY(m_exchange->isBusy());
}

void EditListingExchangeTest::aTextEndingInHalfAMarkerIsNotSent_data()
{
    // The five details and the specifics.
    testsupport::ExchangeFixture::halfMarkerRows(5 + listings::SpecificCount);
}

void EditListingExchangeTest::aTextEndingInHalfAMarkerIsNotSent()
{
    QFETCH(int, field);
    QFETCH(QString, ending);
    loadWhole();
    ListingRecord listing = edited();
    const std::array<QString*, 5> details{&listing.title, &listing.description, &listing.price, &listing.each,
                                          &listing.memo};
    // Fields 0 to 4 pick a detail through the array and the rest pick a specific, so field 7 is
    // specifics[2].
    QString& text = field < 5 ? *details[size_t(field)] : listing.specifics[size_t(field - 5)];
    text += ending;
    // The service would never answer it: the window would wait behind its panel for good.
    QVERIFY(!m_exchange->save(listing));
    QVERIFY(!m_exchange->isBusy());
    QCOMPARE(m_fx->sent(), QStringList());
    // A resume sends nothing, which shows the refused save was not kept to be sent later.
    Q_EMIT m_fx->session->resumed();
    QCOMPARE(m_fx->sent(), QStringList());
}

void EditListingExchangeTest::whatWasLostWithTheConnectionIsAskedAgain_data()
{
    QTest::addColumn<QString>("lost");
    QTest::addColumn<QStringList>("askedAgain");
    const QStringList load{QStringLiteral("EL_LOADCATEGORY¦"), QStringLiteral("EL_LOADLISTING-1¦17")};
    QTest::newRow("the first chunk") << QStringLiteral("chunk 1") << load;
    // Losing the last chunk restarts the whole load from chunk 1, not from chunk 3.
    QTest::newRow("the last chunk") << QStringLiteral("chunk 3") << load;
    QTest::newRow("the save") << QStringLiteral("save") << QStringList{StoredSave};
    QTest::newRow("a save made while away") << QStringLiteral("save away") << QStringList{StoredSave};
    QTest::newRow("nothing: all was answered") << QStringLiteral("none") << QStringList();
}

void EditListingExchangeTest::whatWasLostWithTheConnectionIsAskedAgain()
{
    QFETCH(QString, lost);
    QFETCH(QStringList, askedAgain);
    QSignalSpy restarted(m_exchange.get(), &EditListingExchange::loadRestarted);
    if (lost == QLatin1String("chunk 1")) {
        m_exchange->load();
    } else if (lost == QLatin1String("chunk 3")) {
        m_exchange->load();
        m_fx->reply({QStringLiteral("EL_LISTINGDATA-1"), QStringLiteral("Toys")});
        m_fx->reply({QStringLiteral("EL_LISTINGDATA-2"), QStringLiteral("Cars")});
        // Waits until the peer has received the chunk 3 request, so that request is unanswered
        // when the connection is lost.
        QTRY_COMPARE(m_fx->peer->count(u"EL_LOADLISTING-3"), 1);
    } else {
        loadWhole();
    }
    if (lost == QLatin1String("save")) {
        QVERIFY(m_exchange->save(edited()));
    }
    const auto saveAway = [this] { QVERIFY(m_exchange->save(edited())); };
    // saveAway is passed only in the save away row; every other row passes an empty function.
    QCOMPARE(m_fx->sentAfterALoss(lost == QLatin1String("save away") ? saveAway : std::function<void()>()), askedAgain);
    // loadRestarted fires only when a chunk was lost, never for a lost save or when everything had
    // been answered.
    QCOMPARE(restarted.count(), lost.startsWith(QLatin1String("chunk")) ? 1 : 0);
}

QTEST_GUILESS_MAIN(EditListingExchangeTest)
#include "tst_editlistingexchange.moc"
