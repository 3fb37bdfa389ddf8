#include "bulk/core/outboxposter.h"
#include "connection/session.h"
#include "listings/core/addedlistings.h"
#include "support/scriptedpeer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace hq;

namespace {

QString body(const QStringList& parts)
{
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

private:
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
    QVERIFY(m_session->mainSocket()->waitForConnected(5000));
    QVERIFY(m_peer->waitForClient());
}

void OutboxPosterTest::cleanup()
{
    m_session.reset();
    m_peer.reset();
}

void OutboxPosterTest::anAddLeftUnansweredAndThenShownRefusedTakesNoLaterAnswer()
{
    bulk::Outbox outbox(QString(), QStringLiteral("alice"));
    QVERIFY(outbox.replace({row(QStringLiteral("First")), row(QStringLiteral("Second"))}, QStringLiteral("a.csv")));
    listings::AddedListings added(*m_session);
    bulk::OutboxPoster poster(*m_session, added, outbox);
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

QTEST_MAIN(OutboxPosterTest)
#include "tst_outboxposter.moc"
