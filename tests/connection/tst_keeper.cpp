/*
 * Tests ConnectionKeeper as it drives a ClientSession through connection cycles. A cycle fetches a
 * document from a web host, checks its version field, connects to the scripted server, shows
 * progress and freezes, then restores, the window in front. Rig wires a DocumentServer, a
 * ScriptedPeer, a session whose registry windows are all FakeWindows, and a KeeperUi whose
 * callbacks record upgrade prompts, opened addresses and where progress was shown. runCycle runs a
 * single tick to its end. Other tests start the keeper's own ticks and poll with QTRY macros. The
 * document rows show how the document's text and the web host's behaviour choose between
 * connecting, asking to upgrade, and staying quiet.
 */
#include <support/documentserver.h>
#include <support/fakewindow.h>
#include <support/scriptedpeer.h>

#include <connection/connectionkeeper.h>

#include <QTcpSocket>
#include <QTest>

using namespace hq::connection;
using namespace hq::protocol;
using namespace hq::testsupport;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Milliseconds allowed for any one cycle or wait in these tests.
constexpr int CycleTimeout = 10'000;

// Stands in for the progress window the keeper drives during a cycle. lifetime() returns null once
// window has been reset, and any call made after that is counted in usedAfterGone.
class FakeProgress final : public ReconnectProgress
{
public:
    void setProgress(int value) override
    {
        values << value;
        usedAfterGone += window ? 0 : 1;
    }
    void finish() override
    {
        ++finished;
        usedAfterGone += window ? 0 : 1;
    }
    QObject* lifetime() override { return window.get(); }

    QList<int> values;
    int finished = 0;
    // Resetting it is the progress window being destroyed; the fake itself stays to see any later call.
    std::unique_ptr<QObject> window = std::make_unique<QObject>();
    int usedAfterGone = 0;
};

// A client session and its connection keeper against a scripted server and web host, with every
// window of the registry stood in for by a fake.
class Rig
{
public:
    // The initializer reads doc's address and peer's port. This relies on doc and peer being
    // declared before session, since members are built in declaration order.
    explicit Rig(std::chrono::milliseconds fetchTimeout = 2s)
        : session(Endpoints{doc.hostAndPort(), peer.port(), 0, fetchTimeout})
    {
        session.setEndProgramHandler([this] { ++ended; });
        // windowIdFromName is dereferenced, so every registry name must map to an id. Each
        // FakeWindow is attached under that id.
        for (const QString& name : WindowRegistry::names()) {
            windows[name] = std::make_unique<FakeWindow>(name);
            session.registry().attach(*hq::connection::windowIdFromName(name), windows[name].get(),
                                      windows[name].get());
        }
        KeeperUi ui;
        // Counts each prompt and answers with upgradeAnswer, which a test sets before running the
        // cycle.
        ui.askUpgrade = [this]() -> QCoro::Task<bool> {
            ++upgradeAsked;
            co_return upgradeAnswer;
        };
        ui.openInBrowser = [this](const QUrl& url) { opened << url; };
        // Records the name of the window the progress is shown in front of, or an empty string for
        // anything but a FakeWindow. It always hands out the address of the same progress member.
        ui.showProgress = [this](WindowHandle* inFrontOf) {
            const auto* fake = dynamic_cast<FakeWindow*>(inFrontOf);
            progressShownInFrontOf << (fake ? fake->name() : QString());
            return &progress;
        };
        // Created last. Since members are destroyed in reverse order, the keeper also goes before
        // the session it was given.
        keeper = std::make_unique<ConnectionKeeper>(session, std::move(ui));
    }

    // One tick that finds the connection down, run until its cycle has ended.
    bool runCycle()
    {
        // Waits until isCycling turns false, and returns false if that takes longer than
        // CycleTimeout.
        keeper->tick();
        return QTest::qWaitFor([this] { return !keeper->isCycling(); }, CycleTimeout);
    }
    FakeWindow& window(const QString& name) { return *windows.at(name); }
    void clearRecords()
    {
        // Assignment keeps the address the keeper was handed, so later progress calls land in the
        // fresh records.
        progress = FakeProgress{};
        progressShownInFrontOf.clear();
        for (auto& [name, window] : windows) {
            window->clearHistory();
        }
        peer.clearBodies();
    }
    // Bodies the client sent so far, once everything it wrote before this call has arrived.
    QStringList sentSoFar()
    {
        session.sendCommand(u"MARK¦"_s);
        if (!peer.waitForBody(u"MARK¦"_s)) {
            // A one-item list that cannot match any expected result, so the comparison fails
            // visibly.
            return {u"(MARK never arrived)"_s};
        }
        QStringList out = peer.bodies();
        out.removeAll(u"MARK¦"_s);
        peer.clearBodies();
        return out;
    }

    DocumentServer doc;
    ScriptedPeer peer;
    ClientSession session;
    std::map<QString, std::unique_ptr<FakeWindow>> windows;
    std::unique_ptr<ConnectionKeeper> keeper;
    FakeProgress progress;
    QStringList progressShownInFrontOf;
    // What the upgrade prompt answers: true for Yes, false for No.
    bool upgradeAnswer = false;
    int upgradeAsked = 0;
    QList<QUrl> opened;
    int ended = 0;
};

} // namespace

class TestKeeper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void document_data();
    void document();
    void connectAndReconnect_data();
    void connectAndReconnect();
    void firstCycleTakesTheDocumentAskedForAtStart();
    void serverAwayAndBack();
    void cancelEndsTheReconnection();
    void progressWindowDestroyedDuringTheCycle();
    void keepAlive();
    void ticksNeverNest();
    void arrivalDuringModalWaitIsHandled();
};

void TestKeeper::document_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("mode"); // a DocumentServer::Mode, or -1: nothing listens on the web host
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("outcome"); // "connected", "upgrade" or "quiet"

    const int answer = int(DocumentServer::Mode::Answer);
    // The document gives an address and a version, split by "!#!". Anything after a second "!#!"
    // is not looked at.
    QTest::newRow("good") << QByteArray("127.0.0.1!#!1.1") << answer << false << u"connected"_s;
    QTest::newRow("third field ignored") << QByteArray("127.0.0.1!#!1.1!#!more") << answer << false << u"connected"_s;
    QTest::newRow("wrong version, Yes") << QByteArray("127.0.0.1!#!1.2") << answer << true << u"upgrade"_s;
    QTest::newRow("wrong version, No") << QByteArray("127.0.0.1!#!1.2") << answer << false << u"upgrade"_s;
    // The version is compared as written, so a trailing line break or a leading space counts as a
    // different version and leads to the upgrade prompt.
    QTest::newRow("line break after the version") << QByteArray("127.0.0.1!#!1.1\n") << answer << true << u"upgrade"_s;
    QTest::newRow("space before the version") << QByteArray("127.0.0.1!#! 1.1") << answer << false << u"upgrade"_s;
    // A document with no version field ends the cycle quietly, without any prompt.
    QTest::newRow("no field 1") << QByteArray("127.0.0.1") << answer << false << u"quiet"_s;
    QTest::newRow("empty document") << QByteArray() << answer << false << u"quiet"_s;
    QTest::newRow("not found") << QByteArray("127.0.0.1!#!1.1") << int(DocumentServer::Mode::NotFound) << false
                               << u"quiet"_s;
    QTest::newRow("no answer") << QByteArray("127.0.0.1!#!1.1") << int(DocumentServer::Mode::Silent) << false
                               << u"quiet"_s;
    QTest::newRow("web host unreachable") << QByteArray("127.0.0.1!#!1.1") << -1 << false << u"quiet"_s;
}

void TestKeeper::document()
{
    QFETCH(QByteArray, document);
    QFETCH(int, mode);
    QFETCH(bool, answer);
    QFETCH(QString, outcome);

    // A 300 ms fetch limit, so the Silent row ends quickly.
    Rig rig(300ms);
    rig.session.registry().setActiveWindowName(u"Client"_s);
    rig.doc.setDocument(document);
    if (mode < 0) {
        rig.doc.stopListening();
    } else {
        rig.doc.setMode(DocumentServer::Mode(mode));
    }
    rig.upgradeAnswer = answer;

    QVERIFY(rig.runCycle());
    if (outcome == u"connected"_s) {
        QVERIFY(rig.peer.waitForClient());
        QVERIFY(rig.session.isConnected());
        QCOMPARE(rig.session.serverAddress(), u"127.0.0.1"_s);
        QCOMPARE(rig.keeper->status(), ConnectionKeeper::Status::Connected);
        QCOMPARE(rig.upgradeAsked, 0);
        // One request, for /IntPro.txt, and no second fetch.
        QCOMPARE(rig.doc.requests(), QStringList{u"/IntPro.txt"_s});
    } else if (outcome == u"upgrade"_s) {
        QCOMPARE(rig.upgradeAsked, 1);
        // With Yes the browser opens postalisting.htm on the web host; with No nothing opens.
        // Either way the program ends, and the server is never contacted.
        QCOMPARE(rig.opened, answer ? QList<QUrl>{QUrl(u"http://%1/postalisting.htm"_s.arg(rig.doc.hostAndPort()))}
                                    : QList<QUrl>{});
        QCOMPARE(rig.ended, 1);
        QVERIFY(rig.session.hasEnded());
        QCOMPARE(rig.peer.connectionCount(), 0);
        // The prompt comes before any progress window is shown.
        QVERIFY(rig.progressShownInFrontOf.isEmpty());
        // The program has ended: no tick does anything any more.
        rig.keeper->tick();
        QVERIFY(!rig.keeper->isCycling());
        QCOMPARE(rig.doc.requestCount(), 1);
    } else {
        // The cycle ends without a word and leaves the windows alone.
        QCOMPARE(rig.keeper->status(), ConnectionKeeper::Status::Unreachable);
        QCOMPARE(rig.upgradeAsked, 0);
        QCOMPARE(rig.ended, 0);
        QCOMPARE(rig.peer.connectionCount(), 0);
        QVERIFY(rig.progressShownInFrontOf.isEmpty());
        QVERIFY(rig.window(u"Client"_s).history().isEmpty());
        // Once the web host is back, the next tick connects.
        QVERIFY(rig.doc.restartListening());
        rig.doc.setMode(DocumentServer::Mode::Answer);
        // documentFor("1.1") builds a document this keeper accepts, as the connection that follows
        // shows.
        rig.doc.setDocument(DocumentServer::documentFor("1.1"));
        QVERIFY(rig.runCycle());
        QVERIFY(rig.peer.waitForClient());
        QCOMPARE(rig.keeper->status(), ConnectionKeeper::Status::Connected);
    }
}

void TestKeeper::connectAndReconnect_data()
{
    // front is the active window. owner is the window named in the history entry "shown:<owner>".
    // tellsServer says whether the member's name goes to the server in a RECONNECT body.
    QTest::addColumn<QString>("front");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("tellsServer");

    QTest::newRow("Client") << u"Client"_s << QString() << false;
    QTest::newRow("NewMember") << u"NewMember"_s << QString() << false;
    QTest::newRow("Everify") << u"Everify"_s << u"Client"_s << false;
    QTest::newRow("Main") << u"Main"_s << QString() << true;
    QTest::newRow("EditListing") << u"EditListing"_s << u"Main"_s << true;
    QTest::newRow("ChangePhotos") << u"ChangePhotos"_s << u"EditListing"_s << true;
}

void TestKeeper::connectAndReconnect()
{
    QFETCH(QString, front);
    QFETCH(QString, owner);
    QFETCH(bool, tellsServer);

    Rig rig;
    rig.session.setCurrentMember({.username = u"alice"_s});
    rig.session.registry().setActiveWindowName(front);
    const QStringList told = tellsServer ? QStringList{u"RECONNECT¦alice"_s} : QStringList{};
    // The history every cycle leaves on the front window: disabled, shown in front of its owner,
    // then enabled again.
    const QStringList frozenAndBack = {u"disabled"_s, u"shown:"_s + owner, u"enabled"_s};

    // Sent while there is no connection: dropped, never queued.
    rig.session.sendCommand(u"EARLY¦"_s);

    // The first connection, as at start-up.
    QVERIFY(rig.runCycle());
    QVERIFY(rig.peer.waitForClient());
    // Each successful cycle reports these four steps and then finishes once.
    QCOMPARE(rig.progress.values, (QList<int>{25, 50, 75, 100}));
    QCOMPARE(rig.progress.finished, 1);
    QCOMPARE(rig.progressShownInFrontOf, QStringList{front});
    QCOMPARE(rig.window(front).history(), frozenAndBack);
    // EARLY is absent: only what the reconnection itself sends has arrived.
    QCOMPARE(rig.sentSoFar(), told);

    // The server drops the connection; the ticks notice and reconnect.
    rig.clearRecords();
    rig.peer.dropClient();
    // From here the keeper's own ticks find the dropped connection. clearRecords has reset
    // finished to 0, so reaching 1 marks the end of the new cycle.
    rig.keeper->start();
    QTRY_COMPARE_WITH_TIMEOUT(rig.progress.finished, 1, CycleTimeout);
    QCOMPARE(rig.progress.values, (QList<int>{25, 50, 75, 100}));
    QCOMPARE(rig.window(front).history(), frozenAndBack);
    // The first connection plus the one from the reconnection.
    QCOMPARE(rig.peer.connectionCount(), 2);
    QVERIFY(rig.peer.waitForClient());
    QStringList sent = rig.sentSoFar();
    // Ticks while connected may send keep-alive PINGs, so these are left out of the comparison.
    sent.removeAll(u"PING¦"_s);
    QCOMPARE(sent, told);
    rig.keeper->stop();
}

void TestKeeper::firstCycleTakesTheDocumentAskedForAtStart()
{
    Rig rig;
    rig.session.registry().setActiveWindowName(u"Client"_s);
    // The fetch is started here and given to the keeper before any tick.
    auto* first = new HttpGet(rig.session.webUrl(u"/IntPro.txt"_s), {});
    QTRY_VERIFY(first->isFinished());
    // Changed after the answer came: the first cycle goes by the answer it already has.
    rig.doc.setDocument(DocumentServer::documentFor("1.2"));
    // The document now reads 1.2, yet the cycle connects without a prompt and with no second
    // request. So the answer already fetched is the one used.
    rig.keeper->useFirstDocument(first);
    QVERIFY(rig.runCycle());
    QVERIFY(rig.peer.waitForClient());
    QCOMPARE(rig.doc.requestCount(), 1);
    QCOMPARE(rig.upgradeAsked, 0);

    // Every later cycle asks again.
    rig.peer.dropClient();
    // Waits for the drop to be seen locally, so the next tick finds the connection down.
    QTRY_COMPARE(rig.session.mainSocket()->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(rig.runCycle());
    // The second cycle fetches again, gets the 1.2 document and asks about the upgrade.
    QCOMPARE(rig.doc.requestCount(), 2);
    QCOMPARE(rig.upgradeAsked, 1);
}

void TestKeeper::serverAwayAndBack()
{
    Rig rig;
    rig.session.setCurrentMember({.username = u"bob"_s});
    rig.session.registry().setActiveWindowName(u"Main"_s);
    QVERIFY(rig.runCycle());
    QVERIFY(rig.peer.waitForBody(u"RECONNECT"_s));
    rig.clearRecords();
    const qsizetype fetched = rig.doc.requestCount();

    rig.peer.stopListening();
    rig.keeper->start();
    // With the server gone, the cycle stays open and retries, reporting 75 on each attempt.
    QTRY_VERIFY_WITH_TIMEOUT(rig.progress.values.count(75) >= 3, CycleTimeout);
    QCOMPARE(rig.keeper->status(), ConnectionKeeper::Status::Unreachable);
    QVERIFY(!rig.window(u"Main"_s).isWindowEnabled());
    QVERIFY(rig.keeper->isCycling());

    QVERIFY(rig.peer.restartListening());
    QTRY_COMPARE_WITH_TIMEOUT(rig.progress.finished, 1, CycleTimeout);
    const QList<int>& values = rig.progress.values;
    QCOMPARE(values.mid(0, 2), (QList<int>{25, 50}));
    QCOMPARE(values.last(), 100);
    // Between the opening 25, 50 and the closing 100 come only 75s: for [25, 50, 75, 75, 75, 100]
    // this takes mid(2, 3), three 75s.
    QCOMPARE(values.mid(2, values.size() - 3), QList<int>(values.size() - 3, 75));
    QVERIFY(rig.window(u"Main"_s).isWindowEnabled());
    QCOMPARE(rig.keeper->status(), ConnectionKeeper::Status::Connected);
    // One cycle for the whole outage: the ticks during it started none of their own.
    QCOMPARE(rig.doc.requestCount(), fetched + 1);
    QVERIFY(rig.peer.waitForBody(u"RECONNECT"_s));
    // Exactly one RECONNECT for the whole outage.
    QCOMPARE(rig.peer.bodiesStartingWith(u"RECONNECT"_s), QStringList{u"RECONNECT¦bob"_s});
    rig.keeper->stop();
}

void TestKeeper::cancelEndsTheReconnection()
{
    Rig rig;
    rig.session.registry().setActiveWindowName(u"Main"_s);
    QVERIFY(rig.runCycle());
    rig.clearRecords();
    rig.peer.stopListening();
    rig.keeper->start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.progress.values.contains(75), CycleTimeout);

    // What Cancel in the progress window does.
    rig.session.endProgram();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.keeper->isCycling(), CycleTimeout);
    QCOMPARE(rig.ended, 1);
    QVERIFY(!rig.progress.values.contains(100));
    QVERIFY(!rig.window(u"Main"_s).isWindowEnabled());
    QCOMPARE(rig.session.mainSocket()->state(), QAbstractSocket::UnconnectedState);
    rig.keeper->stop();
}

void TestKeeper::progressWindowDestroyedDuringTheCycle()
{
    Rig rig;
    rig.session.setCurrentMember({.username = u"bob"_s});
    rig.session.registry().setActiveWindowName(u"Main"_s);
    QVERIFY(rig.runCycle());
    rig.clearRecords();
    rig.peer.stopListening();
    rig.keeper->start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.progress.values.contains(75), CycleTimeout);

    rig.progress.window.reset();
    QVERIFY(rig.peer.restartListening());
    QTRY_COMPARE_WITH_TIMEOUT(rig.keeper->status(), ConnectionKeeper::Status::Connected, CycleTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.keeper->isCycling(), CycleTimeout);
    // After the window went, the keeper made no progress or finish calls, yet it still connected.
    QCOMPARE(rig.progress.usedAfterGone, 0);
    QCOMPARE(rig.progress.finished, 0);
    // The rest of the cycle runs as usual.
    QVERIFY(rig.window(u"Main"_s).isWindowEnabled());
    QVERIFY(rig.peer.waitForBody(u"RECONNECT"_s));
    rig.keeper->stop();
}

void TestKeeper::keepAlive()
{
    Rig rig;
    rig.session.registry().setActiveWindowName(u"Client"_s);
    QVERIFY(rig.runCycle());
    QVERIFY(rig.peer.waitForClient());
    QCOMPARE(rig.sentSoFar(), QStringList());

    // A tick while connected sends one PING.
    rig.keeper->tick();
    // Exactly one PING¦ per tick while connected.
    QCOMPARE(rig.sentSoFar(), QStringList{u"PING¦"_s});

    // The server's question, its frame cut and its separator arriving on its own: one answer.
    rig.peer.sendSplit(u"PING:"_s, {5, 11});
    QVERIFY(rig.peer.waitForBody(u"PING"_s));
    // The server's question is answered exactly once, with a PING¦ body.
    QCOMPARE(rig.sentSoFar(), QStringList{u"PING¦"_s});
    QVERIFY(!rig.keeper->isCycling());
}

void TestKeeper::ticksNeverNest()
{
    // A web host that never answers holds the first cycle for a while.
    Rig rig(1500ms);
    rig.session.registry().setActiveWindowName(u"Client"_s);
    rig.doc.setMode(DocumentServer::Mode::Silent);
    qsizetype requestsWhenCycleEnded = -1;
    QObject::connect(rig.keeper.get(), &ConnectionKeeper::statusChanged, rig.keeper.get(),
                     [&](ConnectionKeeper::Status status) {
                         // Records the request count once, the first time the cycle ends as
                         // unreachable.
                         if (status == ConnectionKeeper::Status::Unreachable && requestsWhenCycleEnded < 0) {
                             requestsWhenCycleEnded = rig.doc.requestCount();
                         }
                     });
    rig.keeper->start();
    QTRY_VERIFY_WITH_TIMEOUT(requestsWhenCycleEnded >= 0, CycleTimeout);
    // A count of 1 shows that the ticks during the held cycle started no fetch of their own.
    QCOMPARE(requestsWhenCycleEnded, 1);
    // The ticks go on, and the next one tries again.
    QTRY_COMPARE_WITH_TIMEOUT(rig.doc.requestCount(), 2, CycleTimeout);
    rig.keeper->stop();
}

void TestKeeper::arrivalDuringModalWaitIsHandled()
{
    Rig rig;
    rig.session.registry().setActiveWindowName(u"Client"_s);
    QVERIFY(rig.runCycle());
    QVERIFY(rig.peer.waitForClient());
    QStringList handled;
    // A handler that shows a modal box: the event loop runs nested inside it until the user answers,
    // here once more data has come in.
    bool answered = false;
    // The nested wait succeeds only while LOGINGOOD's bytes sit unread in the socket. So the
    // session did not read or dispatch inside the handler.
    rig.session.dispatcher().on(u"LOGINBAD"_s, nullptr, [&](const WireMessage&) {
        handled << u"LOGINBAD"_s;
        rig.peer.send(u"LOGINGOOD¦u"_s);
        answered = QTest::qWaitFor([&] { return rig.session.mainSocket()->bytesAvailable() > 0; }, 5000);
    });
    rig.session.dispatcher().on(u"LOGINGOOD"_s, nullptr, [&](const WireMessage&) { handled << u"LOGINGOOD"_s; });

    rig.peer.send(u"LOGINBAD"_s);
    QTRY_VERIFY(answered);
    // Once the handler returns, the waiting bytes are read and LOGINGOOD is handled after
    // LOGINBAD.
    QTRY_COMPARE(handled, (QStringList{u"LOGINBAD"_s, u"LOGINGOOD"_s}));
}

QTEST_GUILESS_MAIN(TestKeeper)
#include "tst_keeper.moc"
