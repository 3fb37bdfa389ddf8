/*
 * Tests how ClientSession turns received bytes into dispatched messages. Frames sit between "!<!"
 * and "!>!", are separated by "!#!", and their fields are joined by FieldSeparator. Receiver
 * registers a recording handler for every known code and feeds bytes whole, in fixed-size pieces,
 * or at chosen cut points. The table rows check which messages are handled after each arrival.
 * randomStream builds reproducible streams to show that the same messages come out wherever the
 * bytes are split. The other tests cover the size bound, very many frames and fields, and ordering
 * around asynchronous handlers that wait.
 */
#include "connection/session.h"
#include "protocol/textcodec.h"

#include <QCoroSignal>
#include <QRandomGenerator>
#include <QTest>

using namespace hq::connection;
using namespace hq::protocol;
using namespace Qt::StringLiterals;

namespace {

using Messages = QList<QStringList>;

// Codes with a handler in Receiver; any other code is unknown and ignored. AB is only produced by
// the joining row below.
const QStringList KnownCodes = {
    QStringLiteral("A"),
    QStringLiteral("B"),
    QStringLiteral("C"),
    QStringLiteral("AB"),
    QStringLiteral("LOGINBAD"),
    QStringLiteral("LOGINGOOD"),
    QStringLiteral("PING:"),
    QStringLiteral("NM_COUNTRYDATA"),
    QStringLiteral("NM_TERMSOFUSE"),
    QStringLiteral("MAIN_PUTLISTITEM"),
};

// A client session whose known codes record the fields they were handled with.
class Receiver
{
public:
    Receiver()
    {
        for (const QString& code : KnownCodes) {
            // Each record is the code followed by its fields, which is the layout of every
            // Messages entry.
            m_session.dispatcher().on(code, nullptr, [this](const WireMessage& m) { handled << m.all(); });
        }
    }

    void feed(QByteArrayView data) { m_session.receive(data); }
    // The last piece may be shorter: 10 bytes in pieces of 4 go in as 4, 4 and 2.
    void feedIn(const QByteArray& data, qsizetype pieceSize)
    {
        for (qsizetype at = 0; at < data.size(); at += pieceSize) {
            feed(QByteArrayView(data).sliced(at, std::min(pieceSize, data.size() - at)));
        }
    }
    // cuts are ascending offsets. {3, 7} on 10 bytes feeds 0–3, 3–7 and 7–10. Repeated cuts, or
    // cuts at 0 or at the end, feed empty pieces.
    void feedCut(const QByteArray& data, const QList<qsizetype>& cuts)
    {
        qsizetype from = 0;
        for (const qsizetype cut : cuts) {
            feed(QByteArrayView(data).sliced(from, cut - from));
            from = cut;
        }
        feed(QByteArrayView(data).sliced(from));
    }
    ClientSession& session() { return m_session; }
    bool hasPending() { return m_session.reassembler().hasPending(); }

    Messages handled;

private:
    ClientSession m_session{Endpoints{}};
};

QByteArray wire(const QString& text)
{
    return encodeText(text);
}

// True when framing the body puts no marker anywhere but where the frame's own markers are.
bool isFrameable(const QString& body)
{
    const QString framed = body + QStringLiteral("!>!");
    for (const QStringView marker : {u"!<!", u"!>!", u"!#!"}) {
        const qsizetype at = framed.indexOf(marker);
        if (at >= 0 && at < body.size()) {
            return false;
        }
    }
    return true;
}

// The bytes, and the messages a receiver should handle from them, in order.
struct Stream
{
    QByteArray bytes;
    Messages messages;
};

// Frames of random fields, with "!", "<", ">" and "#" inside them wherever they form no marker,
// separated by "!#!", by nothing, by empty pieces or by stray text.
Stream randomStream(quint32 seed, int frames)
{
    // The same seed always gives the same stream.
    QRandomGenerator rng(seed);
    const QString alphabet = QStringLiteral("ab!<>#\u00E9\u20AC 0");
    const QStringList codes = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("MAIN_PUTLISTITEM")};
    const QStringList between = {QStringLiteral("!#!"), QString(), QStringLiteral("!#!!#!"), QStringLiteral("!#!stray"),
                                 QStringLiteral("x")};
    Stream stream;
    while (stream.messages.size() < frames) {
        QStringList fields{codes.at(rng.bounded(codes.size()))};
        // Each message has 0 to 5 fields, each of 0 to 7 characters drawn from the alphabet.
        const int fieldCount = rng.bounded(6);
        for (int f = 0; f < fieldCount; ++f) {
            QString field;
            const int length = rng.bounded(8);
            for (int c = 0; c < length; ++c) {
                field += alphabet.at(rng.bounded(alphabet.size()));
            }
            fields << field;
        }
        const QString body = fields.join(FieldSeparator);
        // A rejected body is redrawn, so the loop runs until the requested number of frames has
        // been kept.
        if (!isFrameable(body)) {
            continue;
        }
        stream.bytes += wire(QStringLiteral("!<!") + body + QStringLiteral("!>!"));
        // Whatever goes between frames must yield no message of its own.
        stream.bytes += wire(between.at(rng.bounded(between.size())));
        stream.messages << fields;
    }
    return stream;
}

// Async handlers await opened, so a test decides exactly when they resume.
class Gate : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void opened();
};

} // namespace

class TestReceive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void receiveLoop_data();
    void receiveLoop();
    void missingFieldsReadEmpty();
    void sameMessagesWhereverCut();
    void oversizedMessageDropped_data();
    void oversizedMessageDropped();
    void noFixedTables();
    void orderKeptWhileHandlerWaits();
    void sessionGoneWhileHandlerWaits();
};

void TestReceive::receiveLoop_data()
{
    QTest::addColumn<QStringList>("arrivals");
    QTest::addColumn<Messages>("expected");
    // Messages handled once each arrival has been handled.
    QTest::addColumn<QList<int>>("handledAfter");

    QTest::newRow("one frame") << QStringList{u"!<!LOGINBAD!>!!#!"_s} << Messages{{u"LOGINBAD"_s}} << QList<int>{1};
    // The first arrival handles A and B. The third frame is held until the second arrival
    // completes it.
    QTest::newRow("two frames, then a head completed by the next arrival")
        << QStringList{u"!<!A¦1!>!!#!!<!B!>!!#!!<!NM_COUN"_s, u"TRYDATA¦2¦A¦B!>!!#!"_s}
        << Messages{{u"A"_s, u"1"_s}, {u"B"_s}, {u"NM_COUNTRYDATA"_s, u"2"_s, u"A"_s, u"B"_s}} << QList<int>{2, 3};
    QTest::newRow("three arrivals, handled after the last")
        << QStringList{u"!<!NM_TERMS"_s, u"OFUSE¦long te"_s, u"xt!>!!#!"_s}
        << Messages{{u"NM_TERMSOFUSE"_s, u"long text"_s}} << QList<int>{0, 0, 1};
    // A frame is handled as soon as its end marker arrives. A separator after it adds nothing.
    QTest::newRow("no separator: handled at once, the separator after does nothing")
        << QStringList{u"!<!PING:!>!"_s, u"!#!"_s} << Messages{{u"PING:"_s}} << QList<int>{1, 1};
    QTest::newRow("empty piece does not end the arrival")
        << QStringList{u"!<!A!>!!#!!#!!<!B!>!!#!"_s} << Messages{{u"A"_s}, {u"B"_s}} << QList<int>{2};
    // A frame with an empty body reaches no handler.
    QTest::newRow("empty message ignored")
        << QStringList{u"!<!!>!!#!"_s, u"!<!A!>!!#!"_s} << Messages{{u"A"_s}} << QList<int>{0, 1};
    QTest::newRow("code letter case counts")
        << QStringList{u"!<!loginbad!>!!#!!<!LOGINBAD!>!!#!"_s} << Messages{{u"LOGINBAD"_s}} << QList<int>{1};
    QTest::newRow("unknown code ignored, the rest handled")
        << QStringList{u"!<!NOSUCH¦x!>!!#!!<!A!>!!#!"_s} << Messages{{u"A"_s}} << QList<int>{1};
    // Text before the first start marker belongs to an earlier frame that was never seen, so it is
    // dropped.
    QTest::newRow("orphan tail dropped, rest of the arrival handled")
        << QStringList{u"OLD¦x!>!!#!!<!A!>!!#!!<!B!>!!#!"_s} << Messages{{u"A"_s}, {u"B"_s}} << QList<int>{2};
    QTest::newRow("orphan middle dropped")
        << QStringList{u"middle!#!!<!A!>!!#!"_s} << Messages{{u"A"_s}} << QList<int>{1};
    // A new start marker discards the fragment held from before.
    QTest::newRow("frame start while pending drops the fragment")
        << QStringList{u"!<!NM_COUN"_s, u"!<!A¦2!>!!#!"_s} << Messages{{u"A"_s, u"2"_s}} << QList<int>{0, 1};
    QTest::newRow("fragment cut off inside one arrival")
        << QStringList{u"!<!B¦cut!<!A!>!!#!"_s} << Messages{{u"A"_s}} << QList<int>{1};
    QTest::newRow("end marker cut in two")
        << QStringList{u"!<!A!>"_s, u"!!#!"_s} << Messages{{u"A"_s}} << QList<int>{0, 1};
    QTest::newRow("start marker cut in three")
        << QStringList{u"!"_s, u"<"_s, u"!A!>!!#!"_s} << Messages{{u"A"_s}} << QList<int>{0, 0, 1};
    QTest::newRow("end marker cut after its first byte")
        << QStringList{u"!<!A¦x!"_s, u">!"_s} << Messages{{u"A"_s, u"x"_s}} << QList<int>{0, 1};
    QTest::newRow("separator cut in two")
        << QStringList{u"!<!A!>!!#"_s, u"!!<!B!>!!#!"_s} << Messages{{u"A"_s}, {u"B"_s}} << QList<int>{1, 2};
    // "!#!" inside a frame is removed, so "A" and "B" join into the code AB.
    QTest::newRow("separator inside a frame joins its pieces")
        << QStringList{u"!<!A!#!B!>!!#!"_s} << Messages{{u"AB"_s}} << QList<int>{1};
    QTest::newRow("stray text between frames")
        << QStringList{u"junk!<!A!>!junk!#!x!<!B!>!!#!tail"_s} << Messages{{u"A"_s}, {u"B"_s}} << QList<int>{2};
    // Marker characters inside fields are kept as long as they form no whole marker.
    QTest::newRow("marker-like text inside fields")
        << QStringList{u"!<!A¦a!b¦!<¦>!¦#!¦!!>!!#!"_s}
        << Messages{{u"A"_s, u"a!b"_s, u"!<"_s, u">!"_s, u"#!"_s, u"!"_s}} << QList<int>{1};
    QTest::newRow("empty fields kept") << QStringList{u"!<!A¦¦b¦!>!!#!"_s}
                                       << Messages{{u"A"_s, QString(), u"b"_s, QString()}} << QList<int>{1};
    QTest::newRow("windows-1252 letters")
        << QStringList{u"!<!A¦€5 café!>!!#!"_s} << Messages{{u"A"_s, u"€5 café"_s}} << QList<int>{1};
}

// The counts after each feed show that handling happens inside receive itself.
void TestReceive::receiveLoop()
{
    QFETCH(QStringList, arrivals);
    QFETCH(Messages, expected);
    QFETCH(QList<int>, handledAfter);

    Receiver receiver;
    QList<int> counts;
    for (const QString& arrival : arrivals) {
        receiver.feed(wire(arrival));
        counts << int(receiver.handled.size());
    }
    QCOMPARE(receiver.handled, expected);
    QCOMPARE(counts, handledAfter);
}

// fieldCount leaves out the code, and fields are numbered from 1. Indexes past the last field, or
// below 1, read as empty. intField returns its default for a missing field.
void TestReceive::missingFieldsReadEmpty()
{
    Receiver receiver;
    WireMessage got;
    receiver.session().dispatcher().on(u"LOGINGOOD"_s, nullptr, [&got](const WireMessage& m) { got = m; });
    receiver.feed(wire(u"!<!LOGINGOOD¦u¦F¦L!>!!#!"_s));
    QCOMPARE(got.code(), u"LOGINGOOD"_s);
    QCOMPARE(got.fieldCount(), 3);
    QCOMPARE(got.field(3), u"L"_s);
    for (int i = 4; i <= 8; ++i) {
        QVERIFY(got.field(i).isEmpty());
    }
    QVERIFY(got.field(-1).isEmpty());
    QCOMPARE(got.intField(9, -7), -7);
}

void TestReceive::sameMessagesWhereverCut()
{
    Receiver receiver;
    // Besides matching the messages, a stream must leave nothing pending once it has all been fed.
    auto check = [&receiver](const Stream& stream, const QList<qsizetype>& cuts) {
        receiver.handled.clear();
        receiver.feedCut(stream.bytes, cuts);
        return receiver.handled == stream.messages && !receiver.hasPending();
    };

    // A short stream: every single cut, and every byte on its own.
    const Stream shortStream = randomStream(7, 12);
    // Cuts at 0 and at the very end are included, so empty first and last pieces are tried too.
    for (qsizetype at = 0; at <= shortStream.bytes.size(); ++at) {
        QVERIFY2(check(shortStream, {at}), qPrintable(QStringLiteral("cut at %1").arg(at)));
    }
    QList<qsizetype> everyByte;
    for (qsizetype at = 1; at < shortStream.bytes.size(); ++at) {
        everyByte << at;
    }
    QVERIFY(check(shortStream, everyByte));

    // Long streams cut at random places, reproducibly.
    for (quint32 seed = 1; seed <= 20; ++seed) {
        const Stream stream = randomStream(seed, 400);
        // Seeded from the stream's seed, so a failing trial can be rerun exactly.
        QRandomGenerator rng(seed * 7919);
        for (int trial = 0; trial < 20; ++trial) {
            QList<qsizetype> cuts;
            // Between 1 and 59 cuts. Sorting keeps them ascending, and duplicates give empty
            // pieces.
            const int count = rng.bounded(1, 60);
            for (int c = 0; c < count; ++c) {
                cuts << rng.bounded(qsizetype(0), stream.bytes.size() + 1);
            }
            std::sort(cuts.begin(), cuts.end());
            QVERIFY2(check(stream, cuts), qPrintable(QStringLiteral("seed %1 trial %2").arg(seed).arg(trial)));
        }
    }
}

void TestReceive::oversizedMessageDropped_data()
{
    QTest::addColumn<qsizetype>("bodySize");
    QTest::addColumn<qsizetype>("pieceSize"); // 0: the whole frame in one arrival
    QTest::addColumn<bool>("ended");
    QTest::addColumn<bool>("delivered");

    // bodySize counts the bytes between the markers: "A", one separator byte and bodySize − 2 x's.
    // So Max delivers and Max + 1 is dropped.
    constexpr qsizetype Max = Reassembler::MaxMessageBytes;
    constexpr qsizetype MiB = 1024 * 1024;
    QTest::newRow("at the bound, one arrival") << Max << qsizetype(0) << true << true;
    QTest::newRow("past the bound, one arrival") << Max + 1 << qsizetype(0) << true << false;
    QTest::newRow("at the bound, in pieces") << Max << MiB << true << true;
    QTest::newRow("past the bound, in pieces") << Max + 1 << MiB << true << false;
    QTest::newRow("past the bound, never ended") << Max + 1 << MiB << false << false;
    QTest::newRow("past the bound, one arrival, never ended") << Max + 1 << qsizetype(0) << false << false;
}

void TestReceive::oversizedMessageDropped()
{
    QFETCH(qsizetype, bodySize);
    QFETCH(qsizetype, pieceSize);
    QFETCH(bool, ended);
    QFETCH(bool, delivered);

    // The byte 0xA6 splits the fields here, as the field comparison below relies on.
    QByteArray frame = "!<!A" + QByteArray(1, char(0xA6));
    frame += QByteArray(bodySize - 2, 'x');
    if (ended) {
        frame += "!>!!#!";
    }
    Receiver receiver;
    if (pieceSize == 0) {
        receiver.feed(frame);
    } else {
        receiver.feedIn(frame, pieceSize);
    }
    frame.clear();
    // Whatever became of it, what was held for it is let go and the stream goes on.
    QVERIFY(receiver.session().reassembler().pendingBody().isEmpty());
    // B still gets through, even after an oversized frame that never ended.
    receiver.feed("!<!B!>!!#!");

    QCOMPARE(receiver.handled.size(), delivered ? 2 : 1);
    if (delivered) {
        // Field 1 is the run of x's, so its length is bodySize − 2.
        QCOMPARE(receiver.handled.first().value(1).size(), bodySize - 2);
    }
    QCOMPARE(receiver.handled.last(), QStringList{u"B"_s});
    QVERIFY(!receiver.hasPending());
}

void TestReceive::noFixedTables()
{
    Receiver receiver;

    // More frames in one arrival than the old tables had slots.
    QByteArray many;
    // 10,002 frames in a single arrival, each with its index as field 1.
    for (int i = 0; i < 10'002; ++i) {
        many += "!<!A" + QByteArray(1, char(0xA6)) + QByteArray::number(i) + "!>!!#!";
    }
    receiver.feed(many);
    QCOMPARE(receiver.handled.size(), 10'002);
    QCOMPARE(receiver.handled.last(), (QStringList{u"A"_s, u"10001"_s}));

    // A field-heavy message arriving in TCP-sized pieces.
    receiver.handled.clear();
    QByteArray heavy = "!<!NM_COUNTRYDATA" + QByteArray(1, char(0xA6)) + "100000";
    for (int i = 0; i < 100'000; ++i) {
        // Each name is preceded by a separator byte.
        heavy += char(0xA6) + ("name" + QByteArray::number(i));
    }
    heavy += "!>!!#!";
    // Pieces of 1460 bytes split the fields at arbitrary points.
    receiver.feedIn(heavy, 1460);
    QCOMPARE(receiver.handled.size(), 1);
    const QStringList& fields = receiver.handled.first();
    // The code, the count and 100,000 names make 100,002 fields.
    QCOMPARE(fields.size(), 100'002);
    QCOMPARE(fields.at(1), u"100000"_s);
    QCOMPARE(fields.at(2), u"name0"_s);
    QCOMPARE(fields.last(), u"name99999"_s);
}

void TestReceive::orderKeptWhileHandlerWaits()
{
    Receiver receiver;
    Dispatcher& dispatcher = receiver.session().dispatcher();
    Gate gate;
    QStringList log;
    dispatcher.on(u"A"_s, nullptr, [&log](const WireMessage& m) { log << u"A"_s + m.field(1); });
    dispatcher.onAsync(u"SLOW"_s, nullptr, [&log, &gate](WireMessage m) -> QCoro::Task<> {
        log << u"slow"_s + m.field(1) + u" start"_s;
        co_await qCoro(&gate, &Gate::opened);
        log << u"slow"_s + m.field(1) + u" end"_s;
    });
    auto owner = std::make_unique<QObject>();
    dispatcher.on(u"GONE"_s, owner.get(), [&log](const WireMessage&) { log << u"gone"_s; });

    // A1 runs at once. SLOW1 starts and waits, so A2, GONE and the partial SL frame stay behind
    // it.
    receiver.feed(wire(u"!<!A¦1!>!!#!!<!SLOW¦1!>!!#!!<!A¦2!>!!#!!<!GONE!>!!#!!<!SL"_s));
    QCOMPARE(log, (QStringList{u"A1"_s, u"slow1 start"_s}));
    // Busy while an async handler is suspended.
    QVERIFY(dispatcher.isBusy());

    // More data while the handler waits: queued behind it, not run inside it.
    receiver.feed(wire(u"OW¦2!>!!#!!<!A¦3!>!!#!"_s));
    // The second feed completes SLOW2 and A3, but neither runs yet.
    QCOMPARE(log.size(), 2);
    // The window that owned a queued message's handler goes away before its turn.
    owner.reset();

    Q_EMIT gate.opened();
    // "gone" never appears: its owner was destroyed before its turn, so the message is skipped.
    // SLOW2 then starts and holds the queue again.
    QTRY_COMPARE(log, (QStringList{u"A1"_s, u"slow1 start"_s, u"slow1 end"_s, u"A2"_s, u"slow2 start"_s}));
    QVERIFY(dispatcher.isBusy());

    Q_EMIT gate.opened();
    QTRY_COMPARE(log.size(), 7);
    // SLOW2 ends and A3 runs, after which the queue is empty.
    QCOMPARE(log.mid(5), (QStringList{u"slow2 end"_s, u"A3"_s}));
    QVERIFY(!dispatcher.isBusy());
    QCOMPARE(dispatcher.queued(), 0);
}

void TestReceive::sessionGoneWhileHandlerWaits()
{
    auto receiver = std::make_unique<Receiver>();
    Gate gate;
    bool finished = false;
    receiver->session().dispatcher().onAsync(u"SLOW"_s, nullptr, [&gate, &finished](WireMessage) -> QCoro::Task<> {
        co_await qCoro(&gate, &Gate::opened);
        finished = true;
    });
    // A is queued behind the waiting SLOW handler.
    receiver->feed("!<!SLOW!>!!#!!<!A!>!!#!");
    // The client goes away (a test ends, the program closes) while the handler still waits.
    receiver.reset();
    Q_EMIT gate.opened();
    // The suspended handler still resumes and runs to its end after its session is gone.
    QTRY_VERIFY(finished);
}

QTEST_GUILESS_MAIN(TestReceive)
#include "tst_receive.moc"
