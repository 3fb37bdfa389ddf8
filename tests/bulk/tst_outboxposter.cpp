/*
 * Checks OutboxPoster, which posts the rows of a bulk Outbox through a ClientSession to a
 * ScriptedPeer on localhost. The peer records every body sent to it and sends back only what a
 * test tells it to. init connects the session's main socket to the peer as member alice before
 * each case; cleanup drops the session before the peer. The counted bodies show each row sending
 * an add, a specifics request, an edit with the id the add returned, and a publish. The cases
 * check late answers and two Outboxes over one folder and member.
 */
#include "bulk/core/outboxposter.h"
#include "connection/session.h"
#include "listings/core/addedlistings.h"
#include "support/scriptedpeer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace hq;

namespace {

QString body(const QStringList& parts)
{
    // The separator used here is the same one serveEverything splits incoming bodies on to find
    // their code.
    return parts.join(QChar(0x00A6));
}

bulk::OutboxRow row(const QString& title)
{
    bulk::OutboxRow r;
    r.line = 2;
    r.listing.category = QStringLiteral("Toys");
    r.listing.subCategory = QStringLiteral("Cars");
    r.listing.title = title;
    r.listing.description = QStringLiteral("Die-cast");
    r.listing.priceMethod = QStringLiteral("Swap");
    return r;
}

} // namespace

// The outbox's poster against a scripted service: what it does with answers that do not come.
class OutboxPosterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void anAddLeftUnansweredAndThenShownRefusedTakesNoLaterAnswer();
    void onlyOneCopyPostsAnOutbox_data();
    void onlyOneCopyPostsAnOutbox();

private:
    // Answers as the service does when it takes everything: ids from 101 on.
    void serveEverything();

    // cleanup resets the session before the peer, the reverse of the order init creates them in.
    std::unique_ptr<testsupport::ScriptedPeer> m_peer;
    std::unique_ptr<connection::ClientSession> m_session;
};

void OutboxPosterTest::init()
{
    m_peer = std::make_unique<testsupport::ScriptedPeer>();
    QVERIFY(m_peer->isListening());
    m_session = std::make_unique<connection::ClientSession>(
        testsupport::scriptedEndpoints(QStringLiteral("127.0.0.1:1"), m_peer->port()));
    connection::MemberProfile alice;
    alice.username = QStringLiteral("alice");
    m_session->setCurrentMember(alice);
    m_session->mainSocket()->connectToHost(QHostAddress(QHostAddress::LocalHost), m_peer->port());
    // The main socket is connected directly. Both this side and the peer must report the
    // connection before the case starts.
    QVERIFY(m_session->mainSocket()->waitForConnected(5000));
    QVERIFY(m_peer->waitForClient());
}

void OutboxPosterTest::cleanup()
{
    m_session.reset();
    m_peer.reset();
}

// No add is ever answered within the bound, so row 0 is given up and the second row's add is sent.
// The late answers that follow must belong to the second row. The first names reply answers a list
// request whose add never came back and is refused. The id 77 must go into the second row's edit,
// and no delete is sent.
void OutboxPosterTest::anAddLeftUnansweredAndThenShownRefusedTakesNoLaterAnswer()
{
    bulk::Outbox outbox(QString(), QStringLiteral("alice"));
    QVERIFY(outbox.replace({row(QStringLiteral("First")), row(QStringLiteral("Second"))}, QStringLiteral("a.csv")));
    listings::AddedListings added(*m_session);
    bulk::OutboxPoster poster(*m_session, added, outbox);
    // A short bound keeps the wait well inside QTRY_COMPARE's default polling time.
    poster.setAnswerBound(300);
    poster.start();

    // The service is slow: neither the first add nor the list request after it is answered in time.
    QTRY_COMPARE(m_peer->count(u"NL_ADDLISTING"), 2);
    QCOMPARE(poster.status(0), QStringLiteral("Not posted: the service did not answer."));
    QCOMPARE(m_peer->count(u"NL_LOADSPECIFICS"), 2);

    // Then it answers in order: the first list request without an add before it (refused), the second
    // row's add, and its list request.
    const QString names = body({QStringLiteral("NL_SPECIFICSDATA"), {}, {}, {}, {}, {}});
    m_peer->send(names);
    m_peer->send(body({QStringLiteral("NL_LISTINGADDED"), QStringLiteral("77")}));
    m_peer->send(names);
    QVERIFY(m_peer->waitForBody(u"NL_EDITLISTING-1"));
    QVERIFY(m_peer->bodiesStartingWith(u"NL_EDITLISTING-1").first().startsWith(QStringLiteral("NL_EDITLISTING-1¦77¦")));
    QCOMPARE(m_peer->count(u"NL_DELETELISTING"), 0);
}

void OutboxPosterTest::serveEverything()
{
    // The counter starts at 100 and is incremented before use, so the adds get 101, 102 and 103 in
    // the order they arrive. The code to answer is the first separated field of each body.
    connect(m_peer.get(), &testsupport::ScriptedPeer::bodyReceived, this, [this, id = 100](const QString& got) mutable {
        const QString code = got.section(QChar(0x00A6), 0, 0);
        if (code == QLatin1String("NL_ADDLISTING")) {
            m_peer->send(body({QStringLiteral("NL_LISTINGADDED"), QString::number(++id)}));
        } else if (code == QLatin1String("NL_EDITLISTING-1")) {
            m_peer->send(QStringLiteral("NL_USERDATAUPDATED-1"));
        } else if (code == QLatin1String("NL_EDITLISTING-2")) {
            m_peer->send(QStringLiteral("NL_USERDATAUPDATED-2"));
        } else if (code == QLatin1String("NL_LOADSPECIFICS")) {
            m_peer->send(body({QStringLiteral("NL_SPECIFICSDATA"), {}, {}, {}, {}, {}}));
        }
    });
}

void OutboxPosterTest::onlyOneCopyPostsAnOutbox_data()
{
    QTest::addColumn<bool>("firstStops");
    QTest::newRow("the first copy posts them all") << false;
    QTest::newRow("the first copy stops after a row") << true;
}

void OutboxPosterTest::onlyOneCopyPostsAnOutbox()
{
    QFETCH(bool, firstStops);
    serveEverything();
    // Two copies of the program for one member and data folder, both resuming the same batch.
    QTemporaryDir root;
    // Both Outboxes share one folder and member. theirs loads the batch mine just wrote, so both
    // posters resume the same three rows.
    bulk::Outbox mine(root.path(), QStringLiteral("alice"));
    QVERIFY(mine.replace({row(QStringLiteral("First")), row(QStringLiteral("Second")), row(QStringLiteral("Third"))},
                         QStringLiteral("a.csv")));
    bulk::Outbox theirs(root.path(), QStringLiteral("alice"));
    QVERIFY(theirs.load());
    listings::AddedListings added(*m_session);
    bulk::OutboxPoster first(*m_session, added, mine);
    bulk::OutboxPoster second(*m_session, added, theirs);
    // The second poster finds the outbox held right after start. It keeps retrying at this
    // interval, counting as posting while it waits.
    second.setLockRetry(50);
    if (firstStops) {
        // On the first publish the first poster is told to stop after its current row, so the
        // second must take the rest. Using &first as context ties the connection to that poster's
        // lifetime.
        connect(m_peer.get(), &testsupport::ScriptedPeer::bodyReceived, &first, [&first](const QString& got) {
            if (got.startsWith(QStringLiteral("NL_PUBLISHLISTING"))) {
                first.stopAfterCurrent();
            }
        });
    }
    first.start();
    second.start();
    QVERIFY(second.isPosting());
    QCOMPARE(second.status(0), QStringLiteral("Waiting: another copy of Hollowquay is posting these listings."));
    QVERIFY(second.isPostedElsewhere());
    QVERIFY(!first.isPostedElsewhere());

    // The second poster reports all three rows Posted, including ones the first copy posted, so
    // what the first records is visible through the shared outbox.
    QTRY_VERIFY_WITH_TIMEOUT(!first.isPosting() && !second.isPosting(), 10000);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(second.status(i), QStringLiteral("Posted"));
    }
    QCOMPARE(first.status(0), QStringLiteral("Posted"));
    // Each row made and published once, by whichever copy held the outbox.
    QCOMPARE(m_peer->count(u"NL_ADDLISTING"), 3);
    QCOMPARE(m_peer->count(u"NL_PUBLISHLISTING"), 3);
    QStringList titles;
    for (const QString& details : m_peer->bodiesStartingWith(u"NL_EDITLISTING-1")) {
        titles << details.section(QChar(0x00A6), 2, 2);
    }
    QCOMPARE(titles, QStringList({QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")}));
    QCOMPARE(m_peer->bodiesStartingWith(u"NL_PUBLISHLISTING").last(), QStringLiteral("NL_PUBLISHLISTING¦103"));
}

QTEST_MAIN(OutboxPosterTest)
#include "tst_outboxposter.moc"
