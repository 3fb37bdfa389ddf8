/*
 * Tests the single-byte text codec. decodeText must map each of the 256 byte values to a distinct
 * character that isEncodable accepts and that encodeText maps back. A table of single bytes checks
 * both directions. isFieldSafe is checked against characters outside the code page and against the
 * frame markers. encodeText must emit one byte per character even when a character has no byte.
 */
#include <connection/textcodec.h>

#include <QSet>
#include <QTest>

using namespace hq::connection;

class TestTextCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyByteRoundTrips();
    void knownBytes_data();
    void knownBytes();
    void fieldSafe_data();
    void fieldSafe();
    void unencodableKeepsOneBytePerCharacter();
};

void TestTextCodec::everyByteRoundTrips()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b) {
        all.append(char(b));
    }
    const QString text = decodeText(all);
    // 256 characters, all distinct: no two bytes decode to the same character, which the round
    // trip at the end depends on.
    QCOMPARE(text.size(), 256);
    QCOMPARE(QSet<QChar>(text.begin(), text.end()).size(), 256);
    for (const QChar c : text) {
        QVERIFY2(isEncodable(c), qPrintable(QString::number(c.unicode(), 16)));
    }
    QCOMPARE(encodeText(text), all);
}

void TestTextCodec::knownBytes_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("unicode");

    QTest::newRow("broken bar") << 0xA6 << 0x00A6;
    QTest::newRow("euro") << 0x80 << 0x20AC;
    QTest::newRow("ascii") << 0x41 << 0x0041;
    QTest::newRow("nul") << 0x00 << 0x0000;
    QTest::newRow("Y diaeresis") << 0x9F << 0x0178;
    // These bytes decode to the control character with the same value, so they still round-trip.
    QTest::newRow("undefined 0x81") << 0x81 << 0x0081;
    QTest::newRow("undefined 0x9D") << 0x9D << 0x009D;
    QTest::newRow("nbsp") << 0xA0 << 0x00A0;
    QTest::newRow("y diaeresis") << 0xFF << 0x00FF;
}

void TestTextCodec::knownBytes()
{
    QFETCH(int, byte);
    QFETCH(int, unicode);
    const QByteArray bytes(1, char(byte));
    QCOMPARE(decodeText(bytes), QString(QChar(unicode)));
    QCOMPARE(encodeText(QString(QChar(unicode))), bytes);
}

void TestTextCodec::fieldSafe_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("safe");

    QTest::newRow("empty") << QString() << true;
    QTest::newRow("plain") << QStringLiteral("Hello, World 123") << true;
    QTest::newRow("code page letters") << QStringLiteral("€uro café Ÿ") << true;
    // ¦ is rejected on its own because it separates fields, and so is any character the code page
    // cannot hold.
    QTest::newRow("broken bar") << QStringLiteral("a¦b") << false;
    QTest::newRow("outside the code page") << QStringLiteral("Ā") << false;
    QTest::newRow("cjk") << QStringLiteral("中") << false;
    // A character beyond U+FFFF takes two UTF-16 units, and neither unit is in the code page.
    QTest::newRow("surrogate pair") << QStringLiteral("a\U0001F600") << false;
    QTest::newRow("start marker") << QStringLiteral("a!<!b") << false;
    QTest::newRow("end marker") << QStringLiteral("a!>!b") << false;
    QTest::newRow("separator") << QStringLiteral("!#!") << false;
    // Marker halves separated by spaces are accepted; only a whole marker inside a field is
    // rejected.
    QTest::newRow("marker halves") << QStringLiteral("!< !> !# <! >! #! !!") << true;
    // As the last field these would join the end marker.
    QTest::newRow("ends in start half") << QStringLiteral("a!<") << false;
    QTest::newRow("ends in end half") << QStringLiteral("!>") << false;
    QTest::newRow("ends in separator half") << QStringLiteral("x!#") << false;
}

void TestTextCodec::fieldSafe()
{
    QFETCH(QString, text);
    QFETCH(bool, safe);
    QCOMPARE(isFieldSafe(text), safe);
}

void TestTextCodec::unencodableKeepsOneBytePerCharacter()
{
    // A character without a byte must not shift the ones after it.
    const QByteArray bytes = encodeText(u"a\u0100b\u00A6");
    // Four characters give four bytes, and the unencodable U+0100 becomes some byte other than
    // 0xA6, so it cannot be read as a separator.
    QCOMPARE(bytes.size(), 4);
    QCOMPARE(bytes.at(0), 'a');
    QCOMPARE(bytes.at(2), 'b');
    QCOMPARE(quint8(bytes.at(3)), quint8(0xA6));
    QVERIFY(quint8(bytes.at(1)) != 0xA6);
}

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
