/*
 * Checks the text codec against the code page as testwire::iconvCharacter gives it. Every byte
 * must decode to its character and encode back, every other UTF-16 unit must be refused and
 * written as "?", and a refused character must still take exactly one byte. isFieldSafe must
 * refuse the broken bar, text outside the code page, the markers, and text ending in half a
 * marker.
 */
#include "protocol/textcodec.h"
#include <support/testwire.h>

#include <QSet>
#include <QTest>

using namespace hq::protocol;
namespace testwire = hq::testsupport::testwire;

class TestTextCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyByteMatchesTheCodePage();
    void everyOtherCharacterIsRefused();
    void fieldSafe_data();
    void fieldSafe();
    void unencodableKeepsOneBytePerCharacter();
};

void TestTextCodec::everyByteMatchesTheCodePage()
{
    // Counts the bytes iconv leaves undefined; the test requires exactly five.
    int undefined = 0;
    QByteArray all;
    for (int b = 0; b < 256; ++b) {
        const QByteArray byte(1, char(b));
        const int expected = testwire::iconvCharacter(uchar(b));
        // The bytes the code page leaves undefined stand for the C1 controls of the same value.
        undefined += expected < 0 ? 1 : 0;
        const QChar c(expected < 0 ? b : expected);
        const QByteArray where = "byte 0x" + QByteArray::number(b, 16);
        QVERIFY2(decodeText(byte) == QString(c), where.constData());
        QVERIFY2(encodeText(QString(c)) == byte, where.constData());
        all += byte;
    }
    QCOMPARE(undefined, 5);
    // All 256 bytes at once must also survive decode then encode.
    QCOMPARE(encodeText(decodeText(all)), all);
}

void TestTextCodec::everyOtherCharacterIsRefused()
{
    // Built from the same mapping, so the undefined bytes count as encodable through their C1
    // values.
    QSet<char16_t> inCodePage;
    for (int b = 0; b < 256; ++b) {
        const int c = testwire::iconvCharacter(uchar(b));
        inCodePage.insert(char16_t(c < 0 ? b : c));
    }
    // Every UTF-16 unit, lone surrogates included, is checked one by one.
    for (int c = 0; c <= 0xFFFF; ++c) {
        const QChar character{char16_t(c)};
        const bool encodable = inCodePage.contains(char16_t(c));
        QVERIFY2(isEncodable(character) == encodable, qPrintable(QString::number(c, 16)));
        if (!encodable) {
            // A refused character encodes to a single question mark.
            QVERIFY2(encodeText(QStringView(&character, 1)) == "?", qPrintable(QString::number(c, 16)));
        }
    }
}

void TestTextCodec::fieldSafe_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("safe");

    QTest::newRow("empty") << QString() << true;
    QTest::newRow("plain") << QStringLiteral("Hello, World 123") << true;
    QTest::newRow("code page letters") << QStringLiteral("€uro café Ÿ") << true;
    // The broken bar is the field separator on the wire, so it is never safe inside a field.
    QTest::newRow("broken bar") << QStringLiteral("a¦b") << false;
    QTest::newRow("outside the code page") << QStringLiteral("Ā") << false;
    QTest::newRow("cjk") << QStringLiteral("中") << false;
    QTest::newRow("surrogate pair") << QStringLiteral("a\U0001F600") << false;
    QTest::newRow("start marker") << QStringLiteral("a!<!b") << false;
    QTest::newRow("end marker") << QStringLiteral("a!>!b") << false;
    QTest::newRow("separator") << QStringLiteral("!#!") << false;
    // Each half alone, or the halves with spaces between them, is safe anywhere but at the end.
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
    QCOMPARE(bytes.size(), 4);
    QCOMPARE(bytes.at(0), 'a');
    QCOMPARE(bytes.at(2), 'b');
    QCOMPARE(quint8(bytes.at(3)), quint8(0xA6));
    // The replacement byte must not be 0xA6, or it would read as a separator.
    QVERIFY(quint8(bytes.at(1)) != 0xA6);
}

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
