/*
 * Runs the server through faults: frames split, cut, flooded or malformed on the main port, and
 * ports already taken. It also covers photo transfers that are broken or not in the bitmap form
 * the client sends, plus restarts, a second service on the same data folder, and a missing key
 * file. init starts a new TestServer for every test and cleanup destroys it, so no test sees
 * another's changes. The helpers build deterministic noise, patch header fields in bitmap bytes,
 * open an upload as the demo member, and run the photo decoder twice on heaps filled with
 * different patterns.
 */
#include "imaging.h"
#include "mainservice.h"
#include "protocol/textcodec.h"
#include "seed.h"
#include "testclient.h"
#include "testserver.h"

#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>

using hq::protocol::WireMessage;

namespace {

const QString Demo = QString::fromLatin1(hq::server::DemoUsername);
const QString DemoPassword = QString::fromLatin1(hq::server::DemoPassword);

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    // A fixed seed gives the same bytes on every run, so a failure can be reproduced.
    QRandomGenerator random(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (char& c : out) {
        // bounded(256) gives values from 0 to 255, which covers every byte.
        c = char(random.bounded(256));
    }
    return out;
}

template <typename T> void put(QByteArray& bytes, qsizetype at, T value)
{
    // Copies the value's bytes in the host's byte order, with no bounds check. The caller must
    // keep at plus the size of T within the array.
    memcpy(bytes.data() + at, &value, sizeof value);
}

// A file with its size field set to its length, as a consistent file would have it.
QByteArray sized(QByteArray bytes)
{
    // Offset 2 holds the bitmap file header's 32-bit file size.
    put(bytes, 2, quint32(bytes.size()));
    return bytes;
}

// The photo path's output after the heap was filled with a pattern: freed blocks of many sizes,
// which the decoder's own allocations would reuse.
std::optional<QByteArray> decodeOnDirtyHeap(const QByteArray& file, char pattern)
{
    {
        // From 16 bytes up to 1 MiB, doubling each time: 17 sizes with 8 blocks each, 136 blocks
        // in all. They are freed when the scope ends, leaving the pattern in the freed memory.
        std::vector<QByteArray> blocks;
        for (qsizetype size = 16; size <= 1024 * 1024; size *= 2) {
            for (int i = 0; i < 8; ++i) {
                blocks.emplace_back(size, pattern);
            }
        }
    }
    // The decoder is limited to 600 by 450. Any output byte that came from memory the decoder
    // never wrote would differ between two calls made with different patterns.
    return hq::server::webPhoto(file, 600, 450);
}

} // namespace

class TestServerFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void framesCutAnywhereAreAnswered();
    void disconnectMidFrameLeavesOthersServed();
    void garbageAndMalformedRequestsAreSurvived();
    void everyCodeWithoutOrWithJunkFieldsIsSurvived();
    void hugeFrameClosesOnlyThatConnection();
    void validTrafficInOddPiecesIsNotCutOff();
    void portInUseIsExplained_data();
    void portInUseIsExplained();
    void photoCutOffAttachesNothing();
    void photoPortRefusesWhatIsNotTheUpload_data();
    void photoPortRefusesWhatIsNotTheUpload();
    void photoReaderTakesOnlyTheClientsFormAndItsOwnBytes_data();
    void photoReaderTakesOnlyTheClientsFormAndItsOwnBytes();
    void restartKeepsEverything();
    void secondServiceOnTheSameFolderIsRefused();
    void lostKeyIsNotReplacedSilently();

private:
    // Logs in as the demo member and opens an upload into slot 1. It returns the upload id and
    // writes the server's file name into name, or it returns an empty string and leaves name unset
    // if the login fails.
    QString startUpload(TestClient& client, QString* name);
    std::unique_ptr<TestServer> m_server;
};

void TestServerFaults::init()
{
    m_server = std::make_unique<TestServer>();
    QVERIFY2(m_server->start(), qPrintable(m_server->lastError));
}

void TestServerFaults::cleanup()
{
    m_server.reset();
}

QString TestServerFaults::startUpload(TestClient& client, QString* name)
{
    if (client.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code() != QLatin1String("LOGINGOOD")) {
        return QString();
    }
    const QString listing =
        client.request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QStringLiteral("pucks")}).field(2);
    const WireMessage start = client.request(QStringLiteral("NL_UPLOADPHOTO-1"), {listing, QStringLiteral("x.bmp")});
    *name = start.field(2);
    return start.field(1);
}

void TestServerFaults::framesCutAnywhereAreAnswered()
{
    TestClient client(m_server->mainPort());
    // Three frames: a login, a PING and a refresh, sent one byte at a time with a flush after each
    // write.
    const QByteArray frames = hq::protocol::frameBody(QStringLiteral("LOGIN¦demo¦demo1234")) +
                              hq::protocol::frameBody(QStringLiteral("PING¦")) +
                              hq::protocol::frameBody(QStringLiteral("MAIN_REFRESHLIST¦demo¦"));
    for (const char byte : frames) {
        client.sendRaw(QByteArray(1, byte));
        client.socket().flush();
    }
    const auto login = client.next();
    QVERIFY(login);
    QCOMPARE(login->code(), QStringLiteral("LOGINGOOD"));
    const auto list = client.next();
    QVERIFY(list);
    // The second reply is the refresh's count of 5, so the PING has no reply of its own. The quiet
    // check confirms nothing else follows.
    QCOMPARE(list->intField(1), 5);
    QVERIFY(client.quiet(100));
}

void TestServerFaults::disconnectMidFrameLeavesOthersServed()
{
    {
        TestClient cut(m_server->mainPort());
        // The connection closes partway through the password, and the frame is never completed.
        cut.sendRaw(QByteArray("!<!LOGIN\xA6"
                               "demo\xA6"
                               "demo12"));
        QTest::qWait(50);
        cut.close();
    }
    TestClient other(m_server->mainPort());
    QCOMPARE(other.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
    // The count falls to 1 only once the server has dropped the cut connection. QTRY polls because
    // the server notices the close asynchronously.
    QTRY_COMPARE(m_server->server().mainService()->connectionCount(), 1);
}

void TestServerFaults::garbageAndMalformedRequestsAreSurvived()
{
    TestClient client(m_server->mainPort());
    // 64 KiB of noise, seeded with 7.
    client.sendRaw(randomBytes(64 * 1024, 7));
    client.sendRaw(QByteArray("!<!!>!!#!!<!loginbad!>!!#!!#!!#!!>!!#!NOSUCHCODE\xA6x!>!!#!!<!\xA6\xA6\xA6!>!!#!"));
    client.sendRaw(QByteArray("!<!UNKNOWN\xA6"
                              "a!>!!#!"));
    // Whatever the noise left open, a fresh frame is read again.
    QCOMPARE(client.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
    // Numbers that are not numbers, rows out of range, markers inside fields.
    client.send(QStringLiteral("MAIN_GETLISTITEM"), {QStringLiteral("abc"), QStringLiteral("x")});
    // Twenty nines do not fit in 64 bits, whose largest value is about 9.2e18. The row number is
    // negative.
    client.send(QStringLiteral("MAIN_GETLISTITEM"), {QStringLiteral("99999999999999999999"), QStringLiteral("-1")});
    client.send(QStringLiteral("EL_LOADLISTING-3"), {QStringLiteral("-5")});
    const auto reply = client.next();
    QVERIFY(reply);
    QCOMPARE(reply->code(), QStringLiteral("EL_LISTINGDATA-3"));
    // A negative listing id still gets the full 14-field reply.
    QCOMPARE(reply->fieldCount(), 14);
    // A frame joined around a cut separator can carry a marker; no reply ever does.
    const QString id = client.request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QStringLiteral("pucks")}).field(2);
    // The title field contains frame markers. The reply confirms the edit, and the title reads
    // back as "ab".
    client.sendRaw(QByteArray("!<!NL_EDITLISTING-1\xA6") + id.toLatin1() +
                   QByteArray("\xA6"
                              "a!!#!<!b\xA6"
                              "d\xA6"
                              "Each\xA6\xA6"
                              "1\xA6"
                              "m\xA6"
                              "0\xA6"
                              "0\xA6"
                              "0!>!!#!"));
    QCOMPARE(client.next()->code(), QStringLiteral("NL_USERDATAUPDATED-1"));
    const WireMessage data = client.request(QStringLiteral("EL_LOADLISTING-3"), {id});
    QCOMPARE(data.field(1), QStringLiteral("ab"));
    QVERIFY(client.isConnected());
}

void TestServerFaults::everyCodeWithoutOrWithJunkFieldsIsSurvived()
{
    // (RECONNECT has a test of its own: a refused one closes the connection.)
    const QStringList codes{QStringLiteral("PING"),
                            QStringLiteral("LOGIN"),
                            QStringLiteral("REQUESTPASS"),
                            QStringLiteral("EVERIFYCHECK"),
                            QStringLiteral("REQUESTEVERIFY"),
                            QStringLiteral("MAIN_REFRESHLIST"),
                            QStringLiteral("MAIN_GETLISTITEM"),
                            QStringLiteral("MAIN_GETLISTDONE"),
                            QStringLiteral("MAIN_DELETELISTING"),
                            QStringLiteral("NM_CALLTERMSOFUSE"),
                            QStringLiteral("NM_CHECKUSERNAME"),
                            QStringLiteral("NM_EDITUSER"),
                            QStringLiteral("NM_DELETEUSER"),
                            QStringLiteral("NM_LOADCOUNTRY"),
                            QStringLiteral("NM_LOADPROVSTATE"),
                            QStringLiteral("NM_LOADCITYTOWN"),
                            QStringLiteral("NM_LOADUSERDATA-1"),
                            QStringLiteral("NM_LOADUSERDATA-4"),
                            QStringLiteral("EP_EDITUSER"),
                            QStringLiteral("EP_LOADUSERDATA-2"),
                            QStringLiteral("NL_LOADCATEGORY"),
                            QStringLiteral("NL_LOADSUBCATEGORY"),
                            QStringLiteral("NL_LOADSPECIFICS"),
                            QStringLiteral("NL_ADDLISTING"),
                            QStringLiteral("NL_EDITLISTING-1"),
                            QStringLiteral("NL_EDITLISTING-2"),
                            QStringLiteral("NL_PUBLISHLISTING"),
                            QStringLiteral("NL_DELETELISTING"),
                            QStringLiteral("NL_UPLOADPHOTO-1"),
                            QStringLiteral("NL_NOPHOTO-2"),
                            QStringLiteral("NL_UPLOADPHOTO-3-DONE"),
                            QStringLiteral("EL_LOADLISTING-1"),
                            QStringLiteral("EL_LOADLISTING-3"),
                            QStringLiteral("EL_EDITLISTING"),
                            QStringLiteral("EL_PUBLISHLISTING"),
                            QStringLiteral("CP_UPLOADPHOTO-4"),
                            QStringLiteral("CP_NOPHOTO-1"),
                            QStringLiteral("CP_PUBLISHLISTING"),
                            QStringLiteral("LOGOUT")};
    QStringList junk;
    for (int i = 0; i < 40; ++i) {
        // Forty fields, each with text outside ASCII, go to every code in the second pass.
        junk << QStringLiteral("!junk%1 \u00e9\u20ac").arg(i);
    }
    TestClient client(m_server->mainPort());
    QCOMPARE(client.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
    // Each code is sent twice in each pass, once as a bare frame and once with the pass's fields:
    // first none, then the junk.
    for (const QStringList& fields : {QStringList{}, junk}) {
        for (const QString& code : codes) {
            client.sendRaw(hq::protocol::frameBody(code));
            client.send(code, fields);
        }
    }
    // Every answer to the above comes before the one to this marker.
    client.send(QStringLiteral("NM_LOADCITYTOWN"), {QStringLiteral("United States"), QStringLiteral("New York")});
    // Replies are drained until the one naming that city arrives. Replies come in order, so every
    // earlier request has been handled by then. The loop also stops if next returns nothing.
    for (std::optional<WireMessage> reply; (reply = client.next()) && !reply->all().contains(u"Buffalo");) {
    }
    QVERIFY(client.isConnected());
    // LOGOUT was among the codes, so the client logs in again before checking that the demo member
    // still has 5 listings.
    QCOMPARE(client.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
    QCOMPARE(client.request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QString()}).intField(1), 5);
}

void TestServerFaults::hugeFrameClosesOnlyThatConnection()
{
    TestClient bystander(m_server->mainPort());
    QCOMPARE(bystander.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
    TestClient flood(m_server->mainPort());
    // Opens a frame that never ends.
    flood.sendRaw(QByteArray("!<!LOGIN\xA6"));
    const QByteArray block(256 * 1024, 'x');
    // At most 12 blocks of 256 KiB, 3 MiB in all. The loop stops as soon as the server closes the
    // connection, and each 20 ms wait lets the server read.
    for (int i = 0; i < 12 && flood.isConnected(); ++i) {
        flood.sendRaw(block);
        QTest::qWait(20);
    }
    QVERIFY(flood.waitForDisconnected());
    // The other connection still answers, with the demo member's 5 listings.
    QCOMPARE(bystander.request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QString()}).intField(1), 5);
}

void TestServerFaults::validTrafficInOddPiecesIsNotCutOff()
{
    m_server->config.maxRequestBytes = 2048;
    // The restart applies the smaller bound of 2048 bytes.
    QVERIFY(m_server->restart());
    TestClient client(m_server->mainPort());
    // Far more than the bound in all, in pieces that end inside a frame.
    QByteArray frames;
    while (frames.size() < 40 * 1024) {
        // Each frame is 14 bytes, so the loop stops at 2926 frames, or 40964 bytes.
        frames += QByteArray("!<!PING\xA6!>!!#!");
    }
    for (qsizetype at = 0; at < frames.size(); at += 1000) {
        // 1000 is not a multiple of 14, so most pieces end inside a frame. The total is about
        // twenty times the bound, so the test passes only if the bound is held against each frame
        // rather than against everything received.
        client.sendRaw(frames.mid(at, 1000));
        client.socket().flush();
        QTest::qWait(1);
    }
    QCOMPARE(client.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
    QVERIFY(client.isConnected());
}

void TestServerFaults::portInUseIsExplained_data()
{
    QTest::addColumn<int>("port");
    QTest::newRow("web host") << 0;
    QTest::newRow("main protocol listener") << 1;
    QTest::newRow("photo receiver") << 2;
}

void TestServerFaults::portInUseIsExplained()
{
    QFETCH(int, port);
    TestServer second;
    // The row index picks which of the running server's ports the second server is given.
    const quint16 taken = std::array{m_server->webPort(), m_server->mainPort(), m_server->photoPort()}[port];
    (port == 0 ? second.config.webPort : port == 1 ? second.config.mainPort : second.config.photoPort) = taken;
    QVERIFY(!second.start());
    // The row's data tag is reused as the expected wording, so each tag must match the server's
    // name for that listener.
    const QString what = QString::fromLatin1(QTest::currentDataTag());
    QVERIFY2(
        second.lastError.contains(QStringLiteral("The %1 cannot listen on 127.0.0.1 port %2").arg(what).arg(taken)),
        qPrintable(second.lastError));
    QVERIFY2(second.lastError.contains(QStringLiteral("Another program")), qPrintable(second.lastError));
    // The first one is unharmed.
    TestClient client(m_server->mainPort());
    QCOMPARE(client.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
}

void TestServerFaults::photoCutOffAttachesNothing()
{
    TestClient client(m_server->mainPort());
    QString name;
    const QString id = startUpload(client, &name);
    QVERIFY(!id.isEmpty());
    const qint64 listing =
        client.request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QStringLiteral("pucks")}).field(2).toLongLong();
    // Two failed transfers of this 200 by 150 picture come first.
    const QByteArray bmp = makeBmp(200, 150);

    // The header and half the file, then the connection goes.
    QVERIFY(sendPhoto(m_server->photoPort(), id, 1, name, bmp.left(bmp.size() / 2), 4096, false));
    // The whole file without its trailer.
    QVERIFY(sendPhoto(m_server->photoPort(), id, 1, name, bmp, 4096, false));

    // The upload is still open (an attached one would be used up): a complete transfer of another
    // picture attaches that one.
    QVERIFY(sendPhoto(m_server->photoPort(), id, 1, name, makeBmp(100, 75), 4096));
    // The stored picture is 100 by 75, so it came from the complete transfer and not from either
    // cut one.
    QTRY_VERIFY(m_server->server().store().photo(listing, 1).has_value());
    QCOMPARE(QImage::fromData(m_server->server().store().photo(listing, 1)->bytes).size(), QSize(100, 75));
}

void TestServerFaults::photoPortRefusesWhatIsNotTheUpload_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("random bytes") << 0;
    QTest::newRow("not a bitmap") << 1;
    QTest::newRow("bitmap larger than the bound") << 2;
    QTest::newRow("wrong trailer") << 3;
    QTest::newRow("bitmap whose picture is huge") << 4;
    QTest::newRow("bitmap whose size field lies") << 5;
}

void TestServerFaults::photoPortRefusesWhatIsNotTheUpload()
{
    QFETCH(int, kind);
    TestClient client(m_server->mainPort());
    QString name;
    const QString id = startUpload(client, &name);
    const qint64 listing =
        client.request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QStringLiteral("pucks")}).field(2).toLongLong();
    const QByteArray header = hq::protocol::encodeText(QStringLiteral("OpenFile¦%1¦1¦%2¦").arg(id, name));
    // A valid 64 by 48 bitmap. Each case below builds a payload the receiver must refuse.
    QByteArray bmp = makeBmp(64, 48);
    QByteArray payload;
    switch (kind) {
    case 0:
        // 100000 random bytes from seed 11, with no header at all.
        payload = randomBytes(100000, 11);
        break;
    case 1:
        payload = header + QByteArray("GIF89a") + QByteArray(5000, 'g') + QByteArray("CloseFile\xA6");
        break;
    case 2: {
        QByteArray big = bmp;
        // Declares 64 MiB, or 67108864 bytes, and sends no trailer. Only the declared size can
        // trigger the refusal.
        const quint32 size = 64 * 1024 * 1024;
        memcpy(big.data() + 2, &size, 4);
        payload = header + big;
        break;
    }
    case 3:
        payload = header + bmp + QByteArray("CloseFilX\xA6");
        break;
    case 4: {
        // Offset 18 is the width. 60000 columns do not match the pixel bytes of a 64 by 48
        // picture.
        const qint32 width = 60000;
        memcpy(bmp.data() + 18, &width, 4);
        payload = header + bmp + QByteArray("CloseFile\xA6");
        break;
    }
    default: {
        // Claims fewer bytes than the file: what follows is not the trailer.
        const quint32 size = quint32(bmp.size() - 100);
        memcpy(bmp.data() + 2, &size, 4);
        payload = header + bmp + QByteArray("CloseFile\xA6");
        break;
    }
    }
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->photoPort());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(payload);
    // The receiver closes the connection on what it refuses.
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    // Slot 1 of the upload's listing stays empty.
    QVERIFY(!m_server->server().store().photo(listing, 1));
    // The main connection is untouched.
    QCOMPARE(client.request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QString()}).intField(1), 5);
}

void TestServerFaults::photoReaderTakesOnlyTheClientsFormAndItsOwnBytes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("taken");
    const QByteArray bmp = makeBmp(64, 48); // 24 bits, rows of 192 bytes
    QTest::newRow("the client's form") << bmp << true;
    // 600 by 450 is the largest size accepted. The rows below that go one pixel past it are
    // refused.
    QTest::newRow("the largest picture") << makeBmp(600, 450) << true;
    // 61 pixels at 3 bytes are 183 bytes, padded to 184 so each row is a multiple of 4.
    QTest::newRow("an odd width, padded rows") << makeBmp(61, 3) << true;
    QTest::newRow("too wide") << makeBmp(601, 10) << false;
    QTest::newRow("too high") << makeBmp(10, 451) << false;

    // An OS/2 header for 600 x 450 followed by 64 bytes.
    QByteArray os2 = QByteArray("BM") + QByteArray(24, '\0') + QByteArray(64, 'p');
    // The pixels start at 26, which is 14 plus 12. The header size at 14 is the core header's 12,
    // and the core header holds 16-bit width, height, planes and bit count.
    put(os2, 10, quint32(26));
    put(os2, 14, quint32(12));
    put(os2, 18, quint16(600));
    put(os2, 20, quint16(450));
    put(os2, 22, quint16(1));
    put(os2, 24, quint16(24));
    QTest::newRow("OS/2 header, 64 bytes of pixels") << sized(os2) << false;
    // One 192-byte row short, with the size field still matching the shortened file.
    QTest::newRow("truncated within the rows") << sized(bmp.left(bmp.size() - 192)) << false;
    // 40 bytes cut the 40-byte info header that starts at offset 14 after 26 of its bytes.
    QTest::newRow("truncated within the header") << sized(bmp.left(40)) << false;
    // One extra row's worth of bytes after the pixels.
    QTest::newRow("longer than the rows") << sized(bmp + QByteArray(192, 'x')) << false;
    // Copies the valid bitmap and patches a single field, so each row below breaks exactly one
    // rule.
    const auto changed = [&bmp](qsizetype at, auto value) {
        QByteArray out = bmp;
        put(out, at, value);
        return out;
    };
    QTest::newRow("32 bits a pixel") << changed(28, quint16(32)) << false;
    QTest::newRow("8 bits a pixel with a palette") << changed(28, quint16(8)) << false;
    QTest::newRow("run-length compressed") << changed(30, quint32(1)) << false;
    QTest::newRow("bit fields") << changed(30, quint32(3)) << false;
    // A negative height at offset 22 means the rows are stored from the top.
    QTest::newRow("rows from the top") << changed(22, qint32(-48)) << false;
    QTest::newRow("no width") << changed(18, qint32(0)) << false;
    // The pixels are declared to start at 40, inside the header, where a valid file starts them at
    // 54, which is 14 plus 40.
    QTest::newRow("pixels elsewhere") << changed(10, quint32(40)) << false;
    // The image size at offset 34 disagrees with the real size of the rows.
    QTest::newRow("image size that lies") << changed(34, quint32(1)) << false;
    QTest::newRow("a palette size") << changed(46, quint32(2)) << false;
    // 124 is the size of a larger header version than the 40-byte one the client writes.
    QTest::newRow("a larger info header") << changed(14, quint32(124)) << false;
    QTest::newRow("two planes") << changed(26, quint16(2)) << false;
}

void TestServerFaults::photoReaderTakesOnlyTheClientsFormAndItsOwnBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, taken);

    // Decoded alone: refused, or the same picture whatever the heap held before.
    const auto first = decodeOnDirtyHeap(file, '\x00');
    // Two runs with different heap patterns must give equal results, whether refused or decoded.
    const auto second = decodeOnDirtyHeap(file, '\xA5');
    QCOMPARE(first, second);
    QCOMPARE(first.has_value(), taken);
    if (taken) {
        // Accepted files come out as JPEG at the bitmap's own size.
        const QImage image = QImage::fromData(*first, "JPEG");
        const QImage sent = QImage::fromData(file, "BMP");
        QCOMPARE(image.size(), sent.size());
        // JPEG is lossy: the corners keep their colour roughly.
        for (const QPoint corner : {QPoint(0, 0), QPoint(sent.width() - 1, sent.height() - 1)}) {
            // A tolerance of 24 per channel allows for JPEG loss while still catching a swapped or
            // shifted picture. Only the red and green channels are checked.
            QVERIFY(qAbs(qRed(image.pixel(corner)) - qRed(sent.pixel(corner))) < 24);
            QVERIFY(qAbs(qGreen(image.pixel(corner)) - qGreen(sent.pixel(corner))) < 24);
        }
    }

    // Sent as a photo: stored as that picture, or refused and the connection closed.
    TestClient client(m_server->mainPort());
    QString name;
    const QString id = startUpload(client, &name);
    QVERIFY(!id.isEmpty());
    const qint64 listing =
        client.request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QStringLiteral("pucks")}).field(2).toLongLong();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->photoPort());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(hq::protocol::encodeText(QStringLiteral("OpenFile¦%1¦1¦%2¦").arg(id, name)) + file +
                 QByteArray("CloseFile\xA6"));
    if (taken) {
        QTRY_VERIFY(m_server->server().store().photo(listing, 1).has_value());
        // The stored bytes equal the decoder's output exactly, so the receiver converts through
        // the same path.
        QCOMPARE(m_server->server().store().photo(listing, 1)->bytes, *first);
    } else {
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(!m_server->server().store().photo(listing, 1));
    }
}

void TestServerFaults::restartKeepsEverything()
{
    TestClient client(m_server->mainPort());
    QCOMPARE(client.request(QStringLiteral("NM_CHECKUSERNAME"), {QStringLiteral("carol")}).code(),
             QStringLiteral("NM_USEREXSIST-N"));
    // Used to search the files at rest below.
    const QString password = QStringLiteral("PlainTextMustNotShow");
    QCOMPARE(client
                 .request(QStringLiteral("NM_EDITUSER"),
                          {QStringLiteral("carol"), password, QStringLiteral("Carol"), QStringLiteral("C"),
                           QStringLiteral("Canada"), QStringLiteral("Alberta"), QStringLiteral("Calgary"),
                           QStringLiteral("c@example.org"), QStringLiteral("4035550000"), QStringLiteral("Downtown")})
                 .code(),
             QStringLiteral("NM_USERDATAUPDATED"));
    QCOMPARE(client.request(QStringLiteral("LOGIN"), {QStringLiteral("carol"), password}).code(),
             QStringLiteral("EVERIFY"));
    QCOMPARE(client
                 .request(QStringLiteral("EVERIFYCHECK"),
                          {QStringLiteral("carol"), lastCodeFor(m_server->outbox(), QStringLiteral("carol"))})
                 .code(),
             QStringLiteral("LOGINGOOD"));
    // A listing with its location fields left empty.
    const QString listing =
        client
            .request(QStringLiteral("NL_ADDLISTING"),
                     {QStringLiteral("carol"), {}, {}, {}, QStringLiteral("Pets"), QStringLiteral("Cats")})
            .field(1);
    // Not waited on. The upload and the photo poll that follow come after it on the same
    // connection.
    client.send(QStringLiteral("NL_PUBLISHLISTING"), {listing});
    // The name ends in .jpg although the bytes are a bitmap.
    const WireMessage start = client.request(QStringLiteral("NL_UPLOADPHOTO-1"), {listing, QStringLiteral("cat.jpg")});
    QVERIFY(sendPhoto(m_server->photoPort(), start.field(1), 1, start.field(2), makeBmp(120, 90)));
    QTRY_VERIFY(m_server->server().store().photo(listing.toLongLong(), 1).has_value());
    const int countries = client.request(QStringLiteral("NM_LOADCOUNTRY")).intField(1);
    // The seeded country list must have more than 200 entries, and it is recorded to check that a
    // restart does not seed again.
    QVERIFY(countries > 200);
    client.close();

    QVERIFY2(m_server->restart(), qPrintable(m_server->lastError));
    TestClient again(m_server->mainPort());
    const WireMessage good = again.request(QStringLiteral("LOGIN"), {QStringLiteral("carol"), password});
    QCOMPARE(good.code(), QStringLiteral("LOGINGOOD"));
    // Field 4 of the login reply is the member's city.
    QCOMPARE(good.field(4), QStringLiteral("Calgary"));
    QCOMPARE(again.request(QStringLiteral("MAIN_REFRESHLIST"), {QStringLiteral("carol"), QString()}).field(2), listing);
    // The photo taken in before the restart is still served by the web host.
    QCOMPARE(httpGet(m_server->webPort(), QStringLiteral("/photos/%1-1.jpg").arg(listing)).status, 200);
    // The demo data is not seeded twice.
    QCOMPARE(again.request(QStringLiteral("NM_LOADCOUNTRY")).intField(1), countries);
    TestClient demo(m_server->mainPort());
    QCOMPARE(demo.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
    QCOMPARE(demo.request(QStringLiteral("MAIN_REFRESHLIST"), {Demo, QString()}).intField(1), 5);

    // At rest the password is sealed, and the secrets are readable by the service's user alone.
    m_server->stop();
    for (const QString& file : {QStringLiteral("/hollowquay.sqlite"), QStringLiteral("/outbox.log")}) {
        QFile f(m_server->dataDir() + file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The password's UTF-8 bytes appear in neither the database nor the outbox.
        QVERIFY2(!f.readAll().contains(password.toUtf8()), qPrintable(file));
    }
    for (const QString& file :
         {QStringLiteral("/secret.key"), QStringLiteral("/hollowquay.sqlite"), QStringLiteral("/outbox.log")}) {
        // The current-user bits depend on who runs the test, so they are masked out. What remains
        // must be exactly owner read and write, with nothing for group or others.
        QCOMPARE(QFile::permissions(m_server->dataDir() + file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

void TestServerFaults::secondServiceOnTheSameFolderIsRefused()
{
    hq::server::ServerConfig config = m_server->config;
    // The same config means the same data folder and the same ports.
    hq::server::Server second(config);
    QString error;
    QVERIFY(!second.start(&error));
    // The refusal names the data folder, not a port.
    QVERIFY2(error.contains(QStringLiteral("already using the data folder")), qPrintable(error));
    // The first one is unharmed and the folder can be taken once it is free.
    TestClient client(m_server->mainPort());
    QCOMPARE(client.request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code(), QStringLiteral("LOGINGOOD"));
    m_server->stop();
    // Once the first server stops, the same Server object starts.
    QVERIFY2(second.start(&error), qPrintable(error));
}

void TestServerFaults::lostKeyIsNotReplacedSilently()
{
    m_server->stop();
    QVERIFY(QFile::remove(m_server->dataDir() + QStringLiteral("/secret.key")));
    // Starting without the key file fails rather than creating a new key.
    QVERIFY(!m_server->start());
    QVERIFY2(m_server->lastError.contains(QStringLiteral("key file")), qPrintable(m_server->lastError));
    // The failed start left no new key file behind.
    QVERIFY(!QFile::exists(m_server->dataDir() + QStringLiteral("/secret.key")));
}

QTEST_GUILESS_MAIN(TestServerFaults)
#include "tst_server_faults.moc"
