/*
 * Tests EditProfileExchange without a window, through an ExchangeFixture made for "ann" that talks
 * to a scripted service. The tests cover a four-chunk load, a save that is followed by a fresh
 * load from chunk 1, and a save refused before sending when a text ends in part of a marker. They
 * also check which request goes out again when the connection is lost and resumed. init() builds a
 * fresh connected fixture and a new exchange on its session for each test. cleanup() deletes the
 * exchange before the fixture whose session it uses.
 */
#include "account/core/editprofileexchange.h"
#include "support/exchangefixture.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace hq;
using account::EditProfileExchange;
using account::MemberProfile;

namespace {

// The body expected for saving edited(): the code, then the ten fields in profile order, with
// Ottawa and 5559876 where the load gave Toronto and 5551234.
const QString StoredSave =
    QStringLiteral("EP_EDITUSER¦ann¦Secret1¦Ann¦Lee¦Canada¦Ontario¦Ottawa¦ann@example.com¦5559876¦the old mill");

// The profile as the member edited it, in the order of its fields.
MemberProfile edited()
{
    const QStringList f =
        QStringLiteral("ann|Secret1|Ann|Lee|Canada|Ontario|Ottawa|ann@example.com|5559876|the old mill").split(u'|');
    return {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]};
}

// Service replies for chunks 1 to 4, so Chunks.at(n - 1) is chunk n; chunk 1 carries the user
// name, password and both names, as the EP_ family does.
const QList<QStringList> Chunks{
    {QStringLiteral("EP_USERDATA-1"), QStringLiteral("ann"), QStringLiteral("Secret1"), QStringLiteral("Ann"),
     QStringLiteral("Lee")},
    {QStringLiteral("EP_USERDATA-2"), QStringLiteral("Canada")},
    {QStringLiteral("EP_USERDATA-3"), QStringLiteral("Ontario")},
    {QStringLiteral("EP_USERDATA-4"), QStringLiteral("Toronto"), QStringLiteral("ann@example.com"),
     QStringLiteral("5551234"), QStringLiteral("the old mill")},
};

} // namespace

// The edit profile exchange without a window, against a scripted service.
class EditProfileExchangeTest : public QObject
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
    // Answers chunks first to last - 1 (0: none) and waits for the request of the next.
    void answerChunks(int last);

    std::unique_ptr<testsupport::ExchangeFixture> m_fx;
    std::unique_ptr<EditProfileExchange> m_exchange;
};

void EditProfileExchangeTest::init()
{
    m_fx = std::make_unique<testsupport::ExchangeFixture>(QStringLiteral("ann"));
    QVERIFY(m_fx->peer->isListening());
    QVERIFY(m_fx->connect());
    m_exchange = std::make_unique<EditProfileExchange>(*m_fx->session);
}

void EditProfileExchangeTest::cleanup()
{
    m_exchange.reset();
    m_fx.reset();
}

void EditProfileExchangeTest::answerChunks(int last)
{
    // Answers chunks 1 to last, then checks what follows. For last = 3 that is chunks 1 to 3, then
    // a wait for "EP_LOADUSERDATA-4"; with all four answered, the load must have ended instead.
    for (int chunk = 1; chunk <= last; ++chunk) {
        m_fx->reply(Chunks.at(chunk - 1));
    }
    if (last < 4) {
        QVERIFY(m_fx->peer->waitForBody(QStringLiteral("EP_LOADUSERDATA-%1").arg(last + 1)));
    } else {
        QTRY_VERIFY(!m_exchange->isBusy());
    }
}

void EditProfileExchangeTest::loadsSavesAndLoadsAgain()
{
    QSignalSpy chunks(m_exchange.get(), &EditProfileExchange::chunkLoaded);
    // The window asks for the list a chunk's value needs before the next chunk is asked for.
    connect(m_exchange.get(), &EditProfileExchange::chunkLoaded, this,
            [this](int chunk) { m_fx->session->sendCommand(QStringLiteral("WINDOW_LIST¦%1").arg(chunk)); });
    // load() sends only the first chunk request; each later one waits for the reply to the one
    // before.
    m_exchange->load();
    QVERIFY(m_exchange->isBusy());
    QCOMPARE(m_fx->sent(), QStringList{QStringLiteral("EP_LOADUSERDATA-1¦ann")});
    for (int chunk = 1; chunk <= 4; ++chunk) {
        m_fx->reply(Chunks.at(chunk - 1));
        QTRY_COMPARE(chunks.count(), chunk);
        QCOMPARE(chunks.last().at(0).toInt(), chunk);
        // The window's list request, sent from the chunkLoaded handler, must come before the next
        // chunk request, so the exchange signals a chunk before asking for the next.
        QStringList expected{QStringLiteral("WINDOW_LIST¦%1").arg(chunk)};
        if (chunk < 4) {
            expected << QStringLiteral("EP_LOADUSERDATA-%1¦ann").arg(chunk + 1);
        }
        QCOMPARE(m_fx->sent(), expected);
    }
    QVERIFY(!m_exchange->isBusy());
    // Each chunkLoaded carries the chunk number and the profile as filled so far; stored(n) reads
    // the profile from the nth signal.
    const auto stored = [&](int chunk) { return chunks.at(chunk - 1).at(1).value<MemberProfile>(); };
    QCOMPARE(stored(1).lastName, QStringLiteral("Lee"));
    QCOMPARE(stored(2).country, QStringLiteral("Canada"));
    QCOMPARE(stored(3).provState, QStringLiteral("Ontario"));
    QCOMPARE(stored(4).cityTown, QStringLiteral("Toronto"));
    QCOMPARE(stored(4).phone, QStringLiteral("5551234"));
    QCOMPARE(stored(4).locatedIn, QStringLiteral("the old mill"));

    QSignalSpy saved(m_exchange.get(), &EditProfileExchange::saved);
    QVERIFY(m_exchange->save(edited()));
    QVERIFY(m_exchange->isBusy());
    QCOMPARE(m_fx->sent(), QStringList{StoredSave});
    // Stored: loaded again from the first chunk.
    m_fx->reply({QStringLiteral("EP_USERDATAUPDATED")});
    QTRY_COMPARE(saved.count(), 1);
    // After the save is acknowledged only the fresh chunk-1 request has gone out, and the exchange
    // is busy again with it.
    QCOMPARE(m_fx->sent(), QStringList{QStringLiteral("EP_LOADUSERDATA-1¦ann")});
    QVERIFY(m_exchange->isBusy());
}

void EditProfileExchangeTest::aTextEndingInHalfAMarkerIsNotSent_data()
{
    // Every text of the profile but the user name, which the member does not type here.
    testsupport::ExchangeFixture::halfMarkerRows(6);
}

void EditProfileExchangeTest::aTextEndingInHalfAMarkerIsNotSent()
{
    QFETCH(int, field);
    QFETCH(QString, ending);
    MemberProfile profile = edited();
    // field indexes these six texts, 0 to 5, and ending is appended to the chosen one;
    // halfMarkerRows(6) makes one row per text.
    const std::array<QString*, 6> texts{&profile.password,  &profile.firstName, &profile.lastName,
                                        &profile.locatedIn, &profile.email,     &profile.phone};
    *texts[size_t(field)] += ending;
    // The service would never answer it: the window would wait behind its panel for good.
    QVERIFY(!m_exchange->save(profile));
    // A refused save leaves nothing pending, so a resumed connection sends nothing either.
    QVERIFY(!m_exchange->isBusy());
    QCOMPARE(m_fx->sent(), QStringList());
    Q_EMIT m_fx->session->resumed();
    QCOMPARE(m_fx->sent(), QStringList());
}

void EditProfileExchangeTest::whatWasLostWithTheConnectionIsAskedAgain_data()
{
    QTest::addColumn<QString>("lost");
    QTest::addColumn<QStringList>("askedAgain");
    const QStringList load{QStringLiteral("EP_LOADUSERDATA-1¦ann")};
    QTest::newRow("the first chunk") << QStringLiteral("chunk 1") << load;
    QTest::newRow("the last chunk") << QStringLiteral("chunk 4") << load;
    QTest::newRow("the save") << QStringLiteral("save") << QStringList{StoredSave};
    QTest::newRow("a save made while away") << QStringLiteral("save away") << QStringList{StoredSave};
    QTest::newRow("nothing: all was answered") << QStringLiteral("none") << QStringList();
}

void EditProfileExchangeTest::whatWasLostWithTheConnectionIsAskedAgain()
{
    QFETCH(QString, lost);
    QFETCH(QStringList, askedAgain);
    QSignalSpy restarted(m_exchange.get(), &EditProfileExchange::loadRestarted);
    m_exchange->load();
    // How far the load gets before the loss: no answers leave chunk 1 pending, three leave chunk
    // 4, and all four leave nothing but an optional save.
    answerChunks(lost == QLatin1String("chunk 1") ? 0 : lost == QLatin1String("chunk 4") ? 3 : 4);
    if (lost == QLatin1String("save")) {
        QVERIFY(m_exchange->save(edited()));
    }
    // For "save away" the save is made by sentAfterALoss while the connection is down, and must be
    // sent once it resumes.
    const auto saveAway = [this] { QVERIFY(m_exchange->save(edited())); };
    QCOMPARE(m_fx->sentAfterALoss(lost == QLatin1String("save away") ? saveAway : std::function<void()>()), askedAgain);
    // A lost chunk restarts the load from chunk 1, signalled once; a lost save is sent again as it
    // was, with no restart.
    QCOMPARE(restarted.count(), lost.startsWith(QLatin1String("chunk")) ? 1 : 0);
}

QTEST_GUILESS_MAIN(EditProfileExchangeTest)
#include "tst_editprofileexchange.moc"
