/*
 * Tests drive PhotoUploadSequence against a PhotoRig that holds a client session, a scripted peer
 * on the main connection and a receiver on the photo port. They check three things: the bodies the
 * peer records, the raw bytes each photo connection carries, and the statuses and progress each
 * slot reports. FakeSlots implements PhotoSlotAccess over four in-memory paths, and init gives
 * every test a fresh rig and emptied slots. Most tests call answerRequests so the peer answers
 * each upload request with a start message, which lets the sequence send the file. Lower-level
 * tests call sendPhotoFile directly on the session's photo socket, with hooks that count its
 * callbacks.
 */
#include "connection/connectionkeeper.h"
#include "connection/session.h"
#include "photorig.h"
#include "photos/core/photoupload.h"
#include "support/fakewindow.h"
#include "support/scriptedpeer.h"
#include "testimages.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <array>
#include <memory>

using namespace hq;
using namespace hq::photos;
using hq::testsupport::ScriptedPeer;

namespace {

// The test's own wire text: "¦" is the byte 0xA6.
QByteArray wire(const char* text)
{
    // The conversion works on single bytes, so the result is meant for comparisons against the raw
    // bytes the receiver records on photo connections.
    QByteArray bytes(text);
    bytes.replace('|', '\xA6');
    return bytes;
}

// This is the QString counterpart of wire, used for message bodies. It takes the text by value,
// replaces each '|' with U+00A6 and returns the copy, so "NL_NOPHOTO-1|L7|" becomes the body the
// peer records.
QString bar(QString text)
{
    return text.replace(u'|', QChar(0x00A6));
}

// Four slots as the exchange sees them, recording every status and progress step.
class FakeSlots final : public PhotoSlotAccess
{
public:
    // Entries are indexed by slot minus one. An empty path marks an empty slot, and the sequence
    // answers an empty slot with a NOPHOTO body instead of an upload request.
    std::array<QString, 4> paths;
    // Each setPhotoStatus call appends one entry, so a test can compare a slot's whole status
    // history, for example against FullRun.
    std::array<QStringList, 4> statuses;
    // Only the latest progress report is kept. The values are zero-initialised, so a slot that
    // never reported stays at 0.
    std::array<qint64, 4> lastSent{};
    std::array<qint64, 4> lastTotal{};

    // Callers pass slots 1 to 4, which map to indexes 0 to 3.
    QString photoPath(int slot) const override { return paths[slot - 1]; }
    QFuture<ReducedPhoto> reducedPhoto(int slot) override
    {
        // The path is captured by value when the call is made, so changing paths later does not
        // affect a reduction already running on the thread pool. The future yields whatever
        // reducePhoto returns.
        return QtConcurrent::run([path = paths[slot - 1]] { return reducePhoto(path); });
    }
    void setPhotoStatus(int slot, const QString& text) override { statuses[slot - 1] << text; }
    // Each report overwrites the previous one. walksTheSlots relies on the last report of a filled
    // slot having sent equal to total.
    void setUploadProgress(int slot, qint64 sent, qint64 total) override
    {
        lastSent[slot - 1] = sent;
        lastTotal[slot - 1] = total;
    }
};

// These are the four statuses a slot shows, in order, when its photo goes through without trouble.
// Tests compare whole lists, so any extra or missing status makes them fail.
const QStringList FullRun{QStringLiteral("Status: Compressing Photo..."),
                          QStringLiteral("Status: Starting Transfer..."), QStringLiteral("Status: Uploading Photo..."),
                          QStringLiteral("Status: Photo Upload Done.")};

} // namespace

// This is a Qt Test class. Each private slot runs as a test, init and cleanup run around every one
// of them, and initTestCase runs once before all of them.
class PhotoUploadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void walksTheSlots_data();
    void walksTheSlots();
    void sendsHeaderFileAndTrailerByteForByte();
    void sendsExactMultiplesOfAChunkWhole_data();
    void sendsExactMultiplesOfAChunkWhole();
    void waitsForASlowReaderAfterTheTrailer_data();
    void waitsForASlowReaderAfterTheTrailer();
    void droppedPhotoConnectionFails();
    void unreachablePhotoPortFails();
    void unreadablePhotoFails();
    void hostileUploadNameStaysInTheTempFolder();
    void messagesAfterTheStartAreHandledDuringTheTransfer();
    void strayStartMessagesAreIgnored();
    void requestWhileDisconnectedFails();
    void connectionLostBeforeTheStartFails();
    void reportWaitsForTheMainConnection_data();
    void reportWaitsForTheMainConnection();
    void stoppingMidTransferClosesThePhotoConnection();
    void twoSequencesTakeTurnsOnThePhotoConnection();

private:
    // Writes a generated picture of the given size as a JPEG in the temporary directory and
    // returns its path. The size determines how large the prepared file is.
    QString makePhoto(const QString& name, QSize size);
    // Answers every upload request with its start message: upload id "U<n>", the file name as name.
    void answerRequests(UploadFamily family);
    // Returns only the photo-family bodies the peer received, in arrival order.
    QStringList photoBodies() const;
    // Builds a sequence for listing "L7" on the rig's session, backed by m_slots.
    std::unique_ptr<PhotoUploadSequence> makeSequence(UploadFamily family = UploadFamily::NewListing);

    // The directory is created once for the whole run, so photo files written by earlier tests
    // stay on disk. A test that reuses a name overwrites the old file.
    QTemporaryDir m_dir;
    // The rig is rebuilt in init and destroyed in cleanup, so no connection, scripted answer or
    // recorded body carries over from one test to the next.
    std::unique_ptr<phototest::PhotoRig> m_rig;
    FakeSlots m_slots;
};

void PhotoUploadTest::initTestCase()
{
    // Test mode switches the QStandardPaths writable locations to test directories, so the
    // CacheLocation temp folder that later tests read is kept apart from the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

void PhotoUploadTest::init()
{
    m_rig = std::make_unique<phototest::PhotoRig>();
    // Every test starts with the main connection up. Tests that need it down abort or drop it
    // themselves.
    QVERIFY(m_rig->connectMain());
    // Assigning a fresh FakeSlots clears the paths, statuses and progress left by the previous
    // test.
    m_slots = FakeSlots{};
}

void PhotoUploadTest::cleanup()
{
    m_rig.reset();
}

QString PhotoUploadTest::makePhoto(const QString& name, QSize size)
{
    const QString path = m_dir.filePath(name);
    phototest::makePicture(size.width(), size.height()).save(path, "jpeg");
    return path;
}

void PhotoUploadTest::answerRequests(UploadFamily family)
{
    // The prefix selects which family's requests the peer answers, and "U" is the upload id
    // prefix. Slot 2 therefore receives id "U2", which its DONE body then echoes, as in
    // "NL_UPLOADPHOTO-2-DONE|U2|...".
    m_rig->answerUploadRequests(family == UploadFamily::NewListing ? QStringLiteral("NL_") : QStringLiteral("CP_"),
                                QStringLiteral("U"));
}

QStringList PhotoUploadTest::photoBodies() const
{
    QStringList out;
    // Other traffic, such as PING or RECONNECT, is dropped so that comparisons see only the upload
    // exchange.
    for (const QString& body : m_rig->peer.bodies()) {
        if (body.startsWith(u"NL_") || body.startsWith(u"CP_")) {
            out << body;
        }
    }
    return out;
}

std::unique_ptr<PhotoUploadSequence> PhotoUploadTest::makeSequence(UploadFamily family)
{
    // "L7" appears as the second field of every request and NOPHOTO body this sequence sends.
    auto sequence = std::make_unique<PhotoUploadSequence>(m_rig->session, family, QStringLiteral("L7"), m_slots);
    // Connection attempts to the photo port are capped at two so that a failure to connect ends
    // quickly.
    sequence->setMaxConnectAttempts(2);
    return sequence;
}

void PhotoUploadTest::walksTheSlots_data()
{
    QTest::addColumn<bool>("changePhotos");
    QTest::addColumn<QList<int>>("filled");
    QTest::addColumn<QStringList>("expected");

    // With no photo at all, every slot yields a NOPHOTO body, no DONE is sent and no photo
    // connection opens.
    QTest::newRow("all empty") << false << QList<int>{}
                               << QStringList{"NL_NOPHOTO-1|L7|", "NL_NOPHOTO-2|L7|", "NL_NOPHOTO-3|L7|",
                                              "NL_NOPHOTO-4|L7|"};
    // Slots are reported strictly in slot order: the empty slots 1 to 3 come before slot 4's
    // request and its DONE.
    QTest::newRow("slot 4 only") << false << QList<int>{4}
                                 << QStringList{"NL_NOPHOTO-1|L7|", "NL_NOPHOTO-2|L7|", "NL_NOPHOTO-3|L7|",
                                                "NL_UPLOADPHOTO-4|L7|photo 4, big.jpg",
                                                "NL_UPLOADPHOTO-4-DONE|U4|photo 4, big.jpg"};
    QTest::newRow("slots 2 and 4") << false << QList<int>{2, 4}
                                   << QStringList{"NL_NOPHOTO-1|L7|",
                                                  "NL_UPLOADPHOTO-2|L7|photo 2, big.jpg",
                                                  "NL_UPLOADPHOTO-2-DONE|U2|photo 2, big.jpg",
                                                  "NL_NOPHOTO-3|L7|",
                                                  "NL_UPLOADPHOTO-4|L7|photo 4, big.jpg",
                                                  "NL_UPLOADPHOTO-4-DONE|U4|photo 4, big.jpg"};
    // The change-photos family uses the CP_ prefix but follows the same ordering rules.
    QTest::newRow("change photos, slots 1 and 2") << true << QList<int>{1, 2}
                                                  << QStringList{"CP_UPLOADPHOTO-1|L7|photo 1, big.jpg",
                                                                 "CP_UPLOADPHOTO-1-DONE|U1|photo 1, big.jpg",
                                                                 "CP_UPLOADPHOTO-2|L7|photo 2, big.jpg",
                                                                 "CP_UPLOADPHOTO-2-DONE|U2|photo 2, big.jpg",
                                                                 "CP_NOPHOTO-3|L7|",
                                                                 "CP_NOPHOTO-4|L7|"};
}

void PhotoUploadTest::walksTheSlots()
{
    QFETCH(bool, changePhotos);
    QFETCH(QList<int>, filled);
    QFETCH(QStringList, expected);
    const UploadFamily family = changePhotos ? UploadFamily::ChangePhotos : UploadFamily::NewListing;
    for (int slot : filled) {
        // The name contains a comma and spaces; it comes back unchanged as the last field of the
        // request and of the DONE body.
        m_slots.paths[slot - 1] = makePhoto(QStringLiteral("photo %1, big.jpg").arg(slot), QSize(40, 30));
    }
    answerRequests(family);
    auto sequence = makeSequence(family);
    QSignalSpy finished(sequence.get(), &PhotoUploadSequence::finished);
    QSignalSpy failed(sequence.get(), &PhotoUploadSequence::failed);

    // start returns whether any slot holds a photo: false for "all empty" and true otherwise. The
    // finished signal's argument, checked at 208, carries the same flag.
    QCOMPARE(sequence->start(), !filled.isEmpty());
    // The 20 s limit covers the reductions on the thread pool and every socket round trip.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(finished.at(0).at(0).toBool(), !filled.isEmpty());
    QVERIFY(failed.isEmpty());
    QVERIFY(!sequence->isRunning());
    // The separator is converted here because the data rows are written with plain '|' for
    // readability.
    for (QString& body : expected) {
        body = bar(body);
    }
    QTRY_COMPARE(photoBodies(), expected);
    // Each filled slot uses its own photo connection, so the connection count equals the number of
    // photos.
    QCOMPARE(m_rig->receiver.connections().size(), filled.size());
    for (int slot = 1; slot <= 4; ++slot) {
        // Empty slots receive no status at all, while filled ones show exactly FullRun.
        QCOMPARE(m_slots.statuses[slot - 1], filled.contains(slot) ? FullRun : QStringList());
        if (filled.contains(slot)) {
            // A positive total proves progress was reported; sent equal to total proves the last
            // report covered the whole file.
            QVERIFY(m_slots.lastTotal[slot - 1] > 0);
            QCOMPARE(m_slots.lastSent[slot - 1], m_slots.lastTotal[slot - 1]);
        }
    }
}

void PhotoUploadTest::sendsHeaderFileAndTrailerByteForByte()
{
    // Slots 1 and 3: the second photo's header carries its slot number, 3.
    m_slots.paths[0] = makePhoto(QStringLiteral("one.jpg"), QSize(64, 48));
    // Leaving slot 2 empty tests that the header uses the slot number and not a running count of
    // photos.
    m_slots.paths[2] = makePhoto(QStringLiteral("three.jpg"), QSize(30, 20));
    answerRequests(UploadFamily::NewListing);
    auto sequence = makeSequence();
    QSignalSpy finished(sequence.get(), &PhotoUploadSequence::finished);
    sequence->start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);

    // The sequence writes each prepared file into this folder under the name "<upload
    // id>(<slot>)-<name>". The test reads those files back to learn exactly which bytes should
    // have gone over the wire.
    const QString temp = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/temp/");
    // A missing file yields an empty array, so the size checks below fail instead of the test
    // crashing.
    const auto prepared = [&temp](const char* name) {
        QFile file(temp + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray one = prepared("U1(1)-one.jpg");
    const QByteArray three = prepared("U3(3)-three.jpg");
    QCOMPARE(one.size(), 54 + 192 * 48); // 9270 bytes: nine full chunks and a short one
    // 54 + 92 * 20 = 1894 bytes, which is one full 1024-byte chunk and a short chunk of 870.
    QCOMPARE(three.size(), 54 + 92 * 20);
    QCOMPARE(m_rig->receiver.connections().size(), 2);
    // Each connection carries the header "OpenFile|<id>|<slot>|<name>|", then the prepared file,
    // then "CloseFile|", with nothing in between.
    QCOMPARE(m_rig->receiver.connections().at(0), wire("OpenFile|U1|1|one.jpg|") + one + wire("CloseFile|"));
    // This is retried because the receiver may not yet have read all of the last transfer's bytes
    // when finished is emitted.
    QTRY_COMPARE(m_rig->receiver.connections().at(1), wire("OpenFile|U3|3|three.jpg|") + three + wire("CloseFile|"));
}

void PhotoUploadTest::sendsExactMultiplesOfAChunkWhole_data()
{
    // The sizes sit around the 1024-byte chunk: zero, exactly one chunk, exactly three chunks, and
    // one byte over.
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one chunk") << 1024;
    QTest::newRow("three chunks") << 3072;
    QTest::newRow("a byte more") << 3073;
}

void PhotoUploadTest::sendsExactMultiplesOfAChunkWhole()
{
    QFETCH(int, size);
    QByteArray content(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        // Adding i / 1024 shifts the pattern in every chunk, so a chunk that is sent twice,
        // dropped or reordered changes the received bytes.
        content[i] = char(i * 7 + i / 1024);
    }
    const QString path = m_dir.filePath(QStringLiteral("raw.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    // The photo socket is connected to the receiver by hand, bypassing the sequence, so only
    // sendPhotoFile is under test.
    QTcpSocket* socket = m_rig->session.photoSocket();
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), m_rig->receiver.port());
    QVERIFY(socket->waitForConnected(5000));
    QList<qint64> progress;
    int uploading = 0;
    int dataSent = 0;
    SendHooks hooks;
    // stillWanted always returns true, so nothing asks the send to stop early.
    hooks.stillWanted = [] { return true; };
    hooks.uploading = [&uploading] { ++uploading; };
    hooks.progress = [&progress](qint64 sent, qint64) { progress << sent; };
    hooks.dataSent = [&dataSent] { ++dataSent; };
    std::optional<SendResult> result;
    // The coroutine is started and left running on the event loop, and result is set when
    // sendPhotoFile completes. The locals it captures by reference stay alive because the QTRY
    // below waits on that result.
    auto task = [&]() -> QCoro::Task<> { result = co_await sendPhotoFile(socket, path, QByteArray("HEAD"), hooks); };
    task();
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    QCOMPARE(*result, SendResult::Sent);
    // value(0) returns an empty array until the first connection exists, so the retry keeps
    // waiting instead of failing on an index.
    QTRY_COMPARE(m_rig->receiver.connections().value(0), QByteArray("HEAD") + content + wire("CloseFile|"));
    // One step per chunk: full chunks only, no empty one after them.
    QList<qint64> expected{0};
    // For size 3073 the list is 0, 1024, 2048, 3072, 3073. For 3072 it stops at 3072 with no
    // repeat, and for 0 it is just 0, because 1024 < 1024 fails at once.
    for (qint64 sent = 1024; sent < size + 1024; sent += 1024) {
        expected << std::min<qint64>(sent, size);
    }
    QCOMPARE(progress, expected);
    // uploading fires once when the body starts to go out, and dataSent fires once after the
    // trailer has been queued.
    QCOMPARE(uploading, 1);
    QCOMPARE(dataSent, 1);
}

void PhotoUploadTest::waitsForASlowReaderAfterTheTrailer_data()
{
    QTest::addColumn<bool>("readerWakes");
    QTest::newRow("reads late and slowly") << true;
    QTest::newRow("never reads") << false;
}

void PhotoUploadTest::waitsForASlowReaderAfterTheTrailer()
{
    QFETCH(bool, readerWakes);
    // A reader that takes nothing until the trailer is out, then a little at a time: with small
    // socket buffers on both sides, much of the file is still queued in the client after the trailer.
    QTcpServer server;
    // Port 0 lets the system choose a free port.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QPointer<QTcpSocket> reader;
    QByteArray got;
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        reader = server.nextPendingConnection();
        // Capping Qt's read buffer stops the reader from pulling more from the system once it
        // holds 1024 bytes, and the small receive buffer keeps the kernel from absorbing the file.
        // Together they make the sender's queue back up.
        reader->setReadBufferSize(1024);
        reader->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 2048);
    });
    QTimer drip;
    // Each 20 ms tick reads at most 2048 bytes, roughly 100 KB/s. A 48 KiB file therefore needs
    // about 24 ticks, around half a second, once the timer starts.
    drip.setInterval(20);
    connect(&drip, &QTimer::timeout, &server, [&] {
        // The QPointer stays null until the connection has arrived, and becomes null again if the
        // socket object is deleted.
        if (reader) {
            got += reader->read(2048);
        }
    });

    // 48 KiB is far more than the few kilobytes of buffering at both ends, so most of it is still
    // queued in the client when the trailer goes out.
    const QByteArray content(48 * 1024, 'p');
    const QString path = m_dir.filePath(QStringLiteral("slow.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    QTcpSocket* socket = m_rig->session.photoSocket();
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), server.serverPort());
    QVERIFY(socket->waitForConnected(5000));
    // A small send buffer limits how much the system takes from Qt's write queue.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 2048);
    // Waiting for the server-side socket ensures its limits are in place before any data arrives.
    QTRY_VERIFY(reader);

    qint64 queuedAtTrailer = -1;
    SendHooks hooks;
    hooks.stillWanted = [] { return true; };
    hooks.uploading = [] {};
    hooks.progress = [](qint64, qint64) {};
    // This hook runs once the trailer has been queued. It records how much is still unsent and
    // only then starts the reader, so nothing is read before the trailer is out.
    hooks.dataSent = [&] {
        queuedAtTrailer = socket->bytesToWrite();
        if (readerWakes) {
            drip.start();
        }
    };
    std::optional<SendResult> result;
    auto task = [&]() -> QCoro::Task<> { result = co_await sendPhotoFile(socket, path, QByteArray("HEAD"), hooks); };
    task();
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    // The case is real only when the link could not keep up.
    QVERIFY2(queuedAtTrailer > 8 * 1024, qPrintable(QString::number(queuedAtTrailer)));
    if (readerWakes) {
        QCOMPARE(*result, SendResult::Sent);
        // Every byte arrives in order once the reader drains the queue, so a Sent result means the
        // whole transfer really reached the other end.
        QTRY_COMPARE(got, QByteArray("HEAD") + content + wire("CloseFile|"));
    } else {
        // Bounded: a reader that never takes them fails the photo instead of holding it for ever.
        QCOMPARE(*result, SendResult::ConnectionLost);
        // Bytes are still queued, so ConnectionLost was reported while data remained unsent, not
        // after the queue had drained.
        QVERIFY(socket->bytesToWrite() > 0);
    }
}

void PhotoUploadTest::droppedPhotoConnectionFails()
{
    m_slots.paths[1] = makePhoto(QStringLiteral("dropped.jpg"), QSize(64, 48));
    answerRequests(UploadFamily::NewListing);
    // The receiver is set to drop after 3000 bytes, well inside the 9270 bytes a 64x48 photo
    // gives, so the cut comes in the middle of the transfer.
    m_rig->receiver.dropAfter(3000);
    auto sequence = makeSequence();
    QSignalSpy finished(sequence.get(), &PhotoUploadSequence::finished);
    QSignalSpy failed(sequence.get(), &PhotoUploadSequence::failed);
    sequence->start();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
    // The failed signal carries the number of the slot that failed.
    QCOMPARE(failed.at(0).at(0).toInt(), 2);
    QVERIFY(finished.isEmpty());
    QCOMPARE(m_slots.statuses[1].last(), QStringLiteral("Status: Upload failed (connection lost)."));
    QVERIFY(!m_slots.statuses[1].contains(QStringLiteral("Status: Photo Upload Done.")));
    QVERIFY(!sequence->isRunning());

    // Trying again starts from slot 1; no DONE came before it.
    m_rig->peer.clearBodies();
    // -1 turns the drop off for the retry.
    m_rig->receiver.dropAfter(-1);
    // The same sequence object can be started again after a failure. It begins again at slot 1, so
    // slot 1's NOPHOTO body is sent a second time.
    QVERIFY(sequence->start());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    const QStringList expected{bar("NL_NOPHOTO-1|L7|"), bar("NL_UPLOADPHOTO-2|L7|dropped.jpg"),
                               bar("NL_UPLOADPHOTO-2-DONE|U2|dropped.jpg"), bar("NL_NOPHOTO-3|L7|"),
                               bar("NL_NOPHOTO-4|L7|")};
    QTRY_COMPARE(photoBodies(), expected);
}

void PhotoUploadTest::unreachablePhotoPortFails()
{
    // The probe listens on a free port and is destroyed when the block ends, leaving a port that
    // is very likely to refuse connections.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    // This separate session has only its photo port pointed at the closed port. Its main socket is
    // connected by hand to the rig's peer, so requests and start messages still flow.
    connection::Endpoints endpoints;
    endpoints.photoPort = closedPort;
    connection::ClientSession session(endpoints);
    session.setServerAddress(QStringLiteral("127.0.0.1"));
    session.mainSocket()->connectToHost(QHostAddress(QHostAddress::LocalHost), m_rig->peer.port());
    QVERIFY(session.mainSocket()->waitForConnected(5000));
    QVERIFY(m_rig->peer.waitForClient());

    m_slots.paths[0] = makePhoto(QStringLiteral("far.jpg"), QSize(40, 30));
    answerRequests(UploadFamily::NewListing);
    // A stack object is used here, with the same cap of two attempts that makeSequence sets.
    PhotoUploadSequence sequence(session, UploadFamily::NewListing, QStringLiteral("L7"), m_slots);
    sequence.setMaxConnectAttempts(2);
    QSignalSpy failed(&sequence, &PhotoUploadSequence::failed);
    sequence.start();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
    // There is no "Uploading Photo..." status: the failure comes right after "Starting
    // Transfer...", when the connection attempts give up.
    QCOMPARE(m_slots.statuses[0], (QStringList{QStringLiteral("Status: Compressing Photo..."),
                                               QStringLiteral("Status: Starting Transfer..."),
                                               QStringLiteral("Status: Upload failed (no photo server).")}));
    // After giving up, the sequence leaves the photo socket unconnected.
    QCOMPARE(session.photoSocket()->state(), QAbstractSocket::UnconnectedState);
}

void PhotoUploadTest::unreadablePhotoFails()
{
    const QString notAPhoto = m_dir.filePath(QStringLiteral("notes.jpg"));
    QFile file(notAPhoto);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Plain text saved under a .jpg name cannot be read as an image, so reducing it fails.
    file.write("shopping list\n");
    file.close();
    m_slots.paths[0] = notAPhoto;
    m_slots.paths[1] = makePhoto(QStringLiteral("fine.jpg"), QSize(40, 30));
    answerRequests(UploadFamily::NewListing);
    auto sequence = makeSequence();
    QSignalSpy failed(sequence.get(), &PhotoUploadSequence::failed);
    sequence->start();
    // The failure at slot 1 stops the run: slot 2 receives no status at all.
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toInt(), 1);
    QCOMPARE(m_slots.statuses[0].last(), QStringLiteral("Status: Cannot read this photo."));
    QVERIFY(m_slots.statuses[1].isEmpty());

    // The member picks another photo and tries again: the first request is answered, then the retry.
    m_slots.paths[0] = makePhoto(QStringLiteral("better.jpg"), QSize(40, 30));
    // This spy is created after the first failure, so it counts only the retry.
    QSignalSpy finished(sequence.get(), &PhotoUploadSequence::finished);
    sequence->start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    // The request for notes.jpg is still sent and answered; the failure comes after it, while the
    // photo is being prepared, and no DONE follows.
    const QStringList expected{bar("NL_UPLOADPHOTO-1|L7|notes.jpg"),
                               bar("NL_UPLOADPHOTO-1|L7|better.jpg"),
                               bar("NL_UPLOADPHOTO-1-DONE|U1|better.jpg"),
                               bar("NL_UPLOADPHOTO-2|L7|fine.jpg"),
                               bar("NL_UPLOADPHOTO-2-DONE|U2|fine.jpg"),
                               bar("NL_NOPHOTO-3|L7|"),
                               bar("NL_NOPHOTO-4|L7|")};
    QTRY_COMPARE(photoBodies(), expected);
    // Only better.jpg and fine.jpg travelled over photo connections; notes.jpg opened none.
    QCOMPARE(m_rig->receiver.connections().size(), 2);
}

void PhotoUploadTest::hostileUploadNameStaysInTheTempFolder()
{
    m_slots.paths[0] = makePhoto(QStringLiteral("mine.jpg"), QSize(40, 30));
    // The service names the upload; this one tries to leave the temp folder.
    connect(&m_rig->peer, &ScriptedPeer::bodyReceived, &m_rig->peer, [this](const QString& body) {
        if (body.startsWith(bar("NL_UPLOADPHOTO-1|"))) {
            // The reply carries the id "../..", a name that begins with a slash and climbs up
            // several folders, and an extra trailing field.
            m_rig->peer.send(bar("NL_STARTUPLOAD-1|../..|/../../../escaped, photo.bmp|extra"));
        }
    });
    const QString temp = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/temp/");
    // A file left by an earlier run is removed, so the exists check below proves this run wrote
    // it.
    QFile::remove(temp + QStringLiteral("(1)-......escapedphoto.bmp"));
    auto sequence = makeSequence();
    QSignalSpy finished(sequence.get(), &PhotoUploadSequence::finished);
    sequence->start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    // The id "../.." leaves nothing before "(1)". The name loses its slashes, comma and space but
    // keeps its dots, so the file lands directly in the temp folder.
    QVERIFY(QFile::exists(temp + QStringLiteral("(1)-......escapedphoto.bmp")));
    QVERIFY(!QFile::exists(QDir(temp).filePath(QStringLiteral("../../../escaped, photo.bmp"))));
    // The service's texts are echoed exactly as received.
    QTRY_VERIFY(photoBodies().contains(bar("NL_UPLOADPHOTO-1-DONE|../..|/../../../escaped, photo.bmp")));
    // Over the wire the header carries the id and name exactly as the service sent them; only the
    // local file name is reduced.
    QVERIFY(m_rig->receiver.connections().value(0).startsWith(wire("OpenFile|../..|1|/../../../escaped, photo.bmp|")));
}

void PhotoUploadTest::messagesAfterTheStartAreHandledDuringTheTransfer()
{
    m_slots.paths[0] = makePhoto(QStringLiteral("first.jpg"), QSize(64, 48));
    m_slots.paths[1] = makePhoto(QStringLiteral("second.jpg"), QSize(40, 30));
    QStringList seenDuring;
    // The handler records slot 1's latest status at the moment PING is dispatched. value returns
    // an empty string if the slot has no status yet.
    m_rig->session.dispatcher().on(QStringLiteral("PING:"), nullptr, [this, &seenDuring](const protocol::WireMessage&) {
        seenDuring << m_slots.statuses[0].value(m_slots.statuses[0].size() - 1);
    });
    connect(&m_rig->peer, &ScriptedPeer::bodyReceived, &m_rig->peer, [this](const QString& body) {
        // Slot 1's start arrives in the same write as a PING. Slot 2 gets a plain start so the
        // sequence can finish.
        if (body.startsWith(bar("NL_UPLOADPHOTO-1|"))) {
            // The start message and a PING in one write, as one arrival.
            m_rig->peer.sendRaw(wire("!<!NL_STARTUPLOAD-1|U1|first.jpg!>!!#!!<!PING:!>!!#!"));
        } else if (body.startsWith(bar("NL_UPLOADPHOTO-2|"))) {
            m_rig->peer.send(bar("NL_STARTUPLOAD-2|U2|second.jpg"));
        }
    });
    auto sequence = makeSequence();
    QSignalSpy finished(sequence.get(), &PhotoUploadSequence::finished);
    sequence->start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    // Handled at once, while the photo was still being prepared, not after its transfer.
    QCOMPARE(seenDuring, QStringList{QStringLiteral("Status: Compressing Photo...")});
}

void PhotoUploadTest::strayStartMessagesAreIgnored()
{
    m_slots.paths[0] = makePhoto(QStringLiteral("only.jpg"), QSize(64, 48));
    // Slot 3 is cleared explicitly so that the stray start for slot 3 targets an empty slot.
    m_slots.paths[2] = QString();
    auto sequence = makeSequence();
    QSignalSpy finished(sequence.get(), &PhotoUploadSequence::finished);

    // Before anything was asked for: nothing happens.
    m_rig->peer.send(bar("NL_STARTUPLOAD-1|X|stray.jpg"));
    // For an empty slot, and for the other family.
    m_rig->peer.send(bar("NL_STARTUPLOAD-3|X|stray.jpg"));
    m_rig->peer.send(bar("CP_STARTUPLOAD-1|X|stray.jpg"));
    bool synced = false;
    // SYNC acts as a barrier. The strays were sent earlier on the same connection, so by the time
    // SYNC is dispatched they have been handled too.
    m_rig->session.dispatcher().on(QStringLiteral("SYNC"), nullptr,
                                   [&synced](const protocol::WireMessage&) { synced = true; });
    m_rig->peer.send(QStringLiteral("SYNC"));
    QTRY_VERIFY(synced);
    // None of the strays touched slot 1, even though it holds a photo.
    QVERIFY(m_slots.statuses[0].isEmpty());

    connect(&m_rig->peer, &ScriptedPeer::bodyReceived, &m_rig->peer, [this](const QString& body) {
        if (body.startsWith(bar("NL_UPLOADPHOTO-1|"))) {
            m_rig->peer.send(bar("NL_STARTUPLOAD-1|U1|only.jpg"));
            // A second start while the first transfer runs.
            m_rig->peer.send(bar("NL_STARTUPLOAD-1|U9|again.jpg"));
        }
    });
    sequence->start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    // The second start, with id U9, was ignored: only one photo connection opened and only one
    // DONE was sent.
    QCOMPARE(m_rig->receiver.connections().size(), 1);
    QVERIFY(m_rig->receiver.connections().at(0).startsWith(wire("OpenFile|U1|1|only.jpg|")));
    QCOMPARE(m_rig->peer.count(bar("NL_UPLOADPHOTO-1-DONE")), 1);
    QCOMPARE(m_slots.statuses[0], FullRun);
    QVERIFY(m_slots.statuses[2].isEmpty());
}

void PhotoUploadTest::requestWhileDisconnectedFails()
{
    m_slots.paths[1] = makePhoto(QStringLiteral("offline.jpg"), QSize(40, 30));
    // The main socket is cut before starting, so the request for slot 2 cannot be sent.
    m_rig->session.mainSocket()->abort();
    auto sequence = makeSequence();
    QSignalSpy failed(sequence.get(), &PhotoUploadSequence::failed);
    // start still returns true because a photo exists. The failure is emitted inside start, which
    // is why 546 checks it without waiting.
    QVERIFY(sequence->start());
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toInt(), 2);
    QCOMPARE(m_slots.statuses[1], QStringList{QStringLiteral("Status: Upload failed (not connected).")});
    QVERIFY(!sequence->isRunning());
}

void PhotoUploadTest::connectionLostBeforeTheStartFails()
{
    m_slots.paths[2] = makePhoto(QStringLiteral("unanswered.jpg"), QSize(40, 30));
    auto sequence = makeSequence();
    QSignalSpy failed(sequence.get(), &PhotoUploadSequence::failed);
    QVERIFY(sequence->start());
    // No answer is scripted, so after sending its request the sequence waits for a start message
    // that never comes.
    QVERIFY(m_rig->peer.waitForBody(bar("NL_UPLOADPHOTO-3|")));
    QVERIFY(failed.isEmpty());
    m_rig->peer.dropClient();
    QTRY_COMPARE(failed.size(), 1);
    // Losing the main connection while waiting fails the slot that was waiting, slot 3.
    QCOMPARE(failed.at(0).at(0).toInt(), 3);
    QCOMPARE(m_slots.statuses[2], QStringList{QStringLiteral("Status: Upload failed (not connected).")});
}

void PhotoUploadTest::reportWaitsForTheMainConnection_data()
{
    QTest::addColumn<bool>("changePhotos");
    QTest::addColumn<QList<int>>("filled");
    QTest::addColumn<QStringList>("afterReconnection");

    // After reconnecting, the peer first receives RECONNECT with the member's name. The held DONE
    // report follows, and then the remaining slots continue in order.
    QTest::newRow("wizard, one photo") << false << QList<int>{1}
                                       << QStringList{"RECONNECT|alice", "NL_UPLOADPHOTO-1-DONE|U1|lost 1.jpg",
                                                      "NL_NOPHOTO-2|L7|", "NL_NOPHOTO-3|L7|", "NL_NOPHOTO-4|L7|"};
    QTest::newRow("change photos, slots 1 and 3") << true << QList<int>{1, 3}
                                                  << QStringList{"RECONNECT|alice",
                                                                 "CP_UPLOADPHOTO-1-DONE|U1|lost 1.jpg",
                                                                 "CP_NOPHOTO-2|L7|",
                                                                 "CP_UPLOADPHOTO-3|L7|lost 3.jpg",
                                                                 "CP_UPLOADPHOTO-3-DONE|U3|lost 3.jpg",
                                                                 "CP_NOPHOTO-4|L7|"};
}

void PhotoUploadTest::reportWaitsForTheMainConnection()
{
    QFETCH(bool, changePhotos);
    QFETCH(QList<int>, filled);
    QFETCH(QStringList, afterReconnection);
    const UploadFamily family = changePhotos ? UploadFamily::ChangePhotos : UploadFamily::NewListing;
    for (int slot : filled) {
        m_slots.paths[slot - 1] = makePhoto(QStringLiteral("lost %1.jpg").arg(slot), QSize(64, 48));
    }
    answerRequests(family);
    // The real connection cycle brings the main connection back and tells the server who is there.
    testsupport::FakeWindow front(QStringLiteral("ChangePhotos"));
    // A window is registered and made active, and the current member is set to alice. The name is
    // what appears in the expected RECONNECT body.
    m_rig->session.registry().attach(*hq::connection::windowIdFromName(front.name()), &front, &front);
    m_rig->session.registry().setActiveWindowName(front.name());
    m_rig->session.setCurrentMember({.username = QStringLiteral("alice")});
    // The keeper runs the session's connection cycle; it is what brings the main connection back
    // after the peer listens again.
    connection::ConnectionKeeper keeper(m_rig->session, connection::KeeperUi{});
    keeper.start();

    auto sequence = makeSequence(family);
    QSignalSpy finished(sequence.get(), &PhotoUploadSequence::finished);
    QSignalSpy failed(sequence.get(), &PhotoUploadSequence::failed);
    sequence->start();
    // The main connection is cut only once bytes are already flowing over the photo connection.
    QTRY_VERIFY_WITH_TIMEOUT(m_slots.statuses[0].contains(QStringLiteral("Status: Uploading Photo...")), 20000);
    // The main connection goes while the bytes go, and stays away until they are all sent.
    m_rig->peer.stopListening();
    // The session must notice the loss before the transfer ends for this case to hold.
    QTRY_VERIFY(!m_rig->session.isConnected());
    // The photo transfer finishes on its own connection even though the main connection is down.
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->receiver.connections().value(0).endsWith(wire("CloseFile|")), 20000);
    QTest::qWait(500); // time enough for a transfer that does not wait to report and end
    // The slot already shows Done, yet neither signal has fired: the DONE report is held back
    // until the main connection returns.
    QVERIFY(finished.isEmpty());
    QVERIFY(failed.isEmpty());
    QCOMPARE(m_slots.statuses[0].last(), QStringLiteral("Status: Photo Upload Done."));

    m_rig->peer.clearBodies();
    // Bodies were cleared first, so only traffic after the reconnection is compared.
    QVERIFY(m_rig->peer.restartListening());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QVERIFY(failed.isEmpty());
    QStringList got;
    for (const QString& body : m_rig->peer.bodies()) {
        // PING bodies are left out because how many of them arrive depends on timing.
        if (!body.startsWith(u"PING")) {
            got << body;
        }
    }
    for (QString& body : afterReconnection) {
        body = bar(body);
    }
    QCOMPARE(got, afterReconnection);
    // The window is detached before front goes out of scope.
    m_rig->session.registry().detach(*hq::connection::windowIdFromName(front.name()), &front);
}

void PhotoUploadTest::stoppingMidTransferClosesThePhotoConnection()
{
    // The slots and the sequence are heap-allocated so that both can be deleted mid-transfer, as
    // when their window closes.
    auto* slots = new FakeSlots;
    slots->paths[0] = makePhoto(QStringLiteral("long.jpg"), QSize(64, 48));
    answerRequests(UploadFamily::NewListing);
    auto* sequence = new PhotoUploadSequence(m_rig->session, UploadFamily::NewListing, QStringLiteral("L7"), *slots);
    QSignalSpy finished(sequence, &PhotoUploadSequence::finished);
    sequence->start();
    QTRY_VERIFY_WITH_TIMEOUT(slots->statuses[0].contains(QStringLiteral("Status: Uploading Photo...")), 20000);
    // Exactly one photo connection is open while slot 1 is uploading.
    QCOMPARE(m_rig->receiver.openConnections(), 1);

    // The window closes: its sequence and its slots go at once.
    delete sequence;
    // The sequence is deleted first, then the slots it referred to.
    delete slots;
    // Destroying the sequence closes its photo connection, which the receiver sees as zero open
    // connections.
    QTRY_COMPARE(m_rig->receiver.openConnections(), 0);
    QCOMPARE(m_rig->session.photoSocket()->state(), QAbstractSocket::UnconnectedState);
    // Whatever was still waiting wakes up during the next exchange and must find nothing to touch
    // (the sanitizer run catches any use of the slots): only the new exchange's photo is reported.
    m_slots.paths[0] = makePhoto(QStringLiteral("next.jpg"), QSize(40, 30));
    // This new sequence reuses m_slots and the same session and photo socket.
    auto next = makeSequence();
    QSignalSpy nextFinished(next.get(), &PhotoUploadSequence::finished);
    next->start();
    QTRY_COMPARE_WITH_TIMEOUT(nextFinished.size(), 1, 20000);
    // The deleted sequence never emitted finished.
    QVERIFY(finished.isEmpty());
    // answerRequests gives slot 1 the id U1 in both runs, so the file name is what shows the only
    // DONE came from the new exchange.
    QCOMPARE(m_rig->peer.bodiesStartingWith(bar("NL_UPLOADPHOTO-1-DONE")),
             QStringList{bar("NL_UPLOADPHOTO-1-DONE|U1|next.jpg")});
    QCOMPARE(m_rig->receiver.connections().size(), 2);
    // The first connection never received its trailer.
    QVERIFY(!m_rig->receiver.connections().at(0).endsWith(wire("CloseFile|")));
}

void PhotoUploadTest::twoSequencesTakeTurnsOnThePhotoConnection()
{
    // The wizard's photos and the outbox's, started together for two listings of the same family.
    m_slots.paths[0] = makePhoto(QStringLiteral("a.jpg"), QSize(40, 30));
    FakeSlots other;
    other.paths[0] = makePhoto(QStringLiteral("b.jpg"), QSize(40, 30));
    answerRequests(UploadFamily::NewListing);
    auto first = makeSequence();
    // The second sequence has its own listing "L8" and its own slots but shares the session and
    // its photo socket.
    PhotoUploadSequence second(m_rig->session, UploadFamily::NewListing, QStringLiteral("L8"), other);
    QSignalSpy firstFinished(first.get(), &PhotoUploadSequence::finished);
    QSignalSpy secondFinished(&second, &PhotoUploadSequence::finished);
    QSignalSpy firstFailed(first.get(), &PhotoUploadSequence::failed);
    QSignalSpy secondFailed(&second, &PhotoUploadSequence::failed);
    QVERIFY(first->start());
    QVERIFY(second.start());
    // The wait is on the second sequence, since it can only finish after the first.
    QTRY_COMPARE_WITH_TIMEOUT(secondFinished.size(), 1, 30000);
    QCOMPARE(firstFinished.size(), 1);
    QVERIFY(firstFailed.isEmpty());
    QVERIFY(secondFailed.isEmpty());
    // All of L7's bodies come before any of L8's: the second sequence starts its slots only after
    // the first has finished all four.
    QStringList expected{"NL_UPLOADPHOTO-1|L7|a.jpg",
                         "NL_UPLOADPHOTO-1-DONE|U1|a.jpg",
                         "NL_NOPHOTO-2|L7|",
                         "NL_NOPHOTO-3|L7|",
                         "NL_NOPHOTO-4|L7|",
                         "NL_UPLOADPHOTO-1|L8|b.jpg",
                         "NL_UPLOADPHOTO-1-DONE|U1|b.jpg",
                         "NL_NOPHOTO-2|L8|",
                         "NL_NOPHOTO-3|L8|",
                         "NL_NOPHOTO-4|L8|"};
    for (QString& body : expected) {
        body = bar(body);
    }
    QTRY_COMPARE(photoBodies(), expected);
    QCOMPARE(m_rig->receiver.connections().size(), 2);
    QCOMPARE(m_slots.statuses[0], FullRun);
    // The sequence that has to wait shows one extra status at the front, and after that the usual
    // four.
    QCOMPARE(other.statuses[0],
             QStringList{QStringLiteral("Status: Waiting for the other photos to be sent...")} + FullRun);
}

// QTEST_MAIN creates the application object and runs the test slots. The moc include supplies the
// meta-object code for the Q_OBJECT class defined in this source file.
QTEST_MAIN(PhotoUploadTest)
#include "tst_photoupload.moc"
