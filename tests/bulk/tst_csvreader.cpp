/*
 * Tests readCsv and writeCsvRecord. The reads rows give raw bytes and expect, for each record, its
 * fields and the line of the file it starts on. The refuses rows expect one error text and no
 * records at all. The last test writes records, checks the exact bytes written, and reads them
 * back unchanged. CR LF, LF and CR alone are all accepted as line ends, and a line break inside
 * quotes comes back as a single LF.
 */
#include "bulk/core/csvreader.h"

#include <QTest>

using namespace hq::bulk;

class TestCsvReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void writtenRecordsReadBack();
};

using Records = QList<QStringList>;

void TestCsvReader::reads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Records>("records");
    // The file line on which each record begins, counting every break inside quoted fields and
    // every blank line.
    QTest::addColumn<QList<int>>("lines");

    QTest::newRow("plain, CR LF") << QByteArray("a,b\r\nc,d\r\n") << Records{{"a", "b"}, {"c", "d"}}
                                  << QList<int>{1, 2};
    QTest::newRow("LF, no final break") << QByteArray("a,b\nc,d") << Records{{"a", "b"}, {"c", "d"}}
                                        << QList<int>{1, 2};
    QTest::newRow("CR alone") << QByteArray("a\rb\r") << Records{{"a"}, {"b"}} << QList<int>{1, 2};
    // The row expects the leading BOM to be dropped, leaving Title as the first field.
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBFTitle,Price\r\nx,1\r\n") << Records{{"Title", "Price"}, {"x", "1"}}
                         << QList<int>{1, 2};
    // Found by fuzzing: only the first BOM is the file's; a second is the first field's own text.
    QTest::newRow("second BOM is text") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                      "a,b\n")
                                        << Records{{QStringLiteral("\uFEFFa"), "b"}} << QList<int>{1};
    QTest::newRow("quoted comma and doubled quote")
        << QByteArray("\"a, b\",\"say \"\"hi\"\"\"\r\n") << Records{{"a, b", "say \"hi\""}} << QList<int>{1};
    QTest::newRow("line breaks inside quotes, counted")
        << QByteArray("\"one\r\ntwo\nthree\",x\r\nnext\r\n") << Records{{"one\ntwo\nthree", "x"}, {"next"}}
        << QList<int>{1, 4};
    QTest::newRow("empty fields and empty quoted")
        << QByteArray(",\"\",\r\n") << Records{{"", "", ""}} << QList<int>{1};
    QTest::newRow("blank lines are no records")
        << QByteArray("a\r\n\r\n\nb\r\n") << Records{{"a"}, {"b"}} << QList<int>{1, 4};
    QTest::newRow("quote inside an unquoted field kept")
        << QByteArray("5\" screen,x\n") << Records{{"5\" screen", "x"}} << QList<int>{1};
    QTest::newRow("UTF-8 beyond the code page") << QByteArray("Ж,€,☃\n") << Records{{"Ж", "€", "☃"}} << QList<int>{1};
    QTest::newRow("spaces kept") << QByteArray(" a , b \n") << Records{{" a ", " b "}} << QList<int>{1};
    // No bytes give no error and no records.
    QTest::newRow("empty file") << QByteArray() << Records{} << QList<int>{};
}

void TestCsvReader::reads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Records, records);
    QFETCH(QList<int>, lines);
    const CsvTable table = readCsv(bytes);
    QCOMPARE(table.error, QString());
    QCOMPARE(table.records.size(), records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        QCOMPARE(table.records.at(i).fields, records.at(i));
        QCOMPARE(table.records.at(i).line, lines.at(i));
    }
}

void TestCsvReader::refuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    QTest::newRow("quote never closed") << QByteArray("a,b\r\n\"open,\r\nmore\r\n")
                                        << "Line 2 of the file: a quoted value is never closed.";
    QTest::newRow("text after a closing quote")
        << QByteArray("a\r\n\"x\"y,z\r\n")
        << "Line 2 of the file: a quoted value must be followed by a comma or the "
           "end of the line.";
    QTest::newRow("not UTF-8") << QByteArray("caf\xE9\r\n")
                               << "The file is not UTF-8 text. Save it from the spreadsheet as CSV in UTF-8.";
    QByteArray many;
    // The loop runs MaxCsvRecords + 1 times, one record more than allowed.
    for (int i = 0; i <= MaxCsvRecords; ++i) {
        many += "x\n";
    }
    QTest::newRow("too many records") << many
                                      << QStringLiteral("The file holds more than %1 listings.").arg(MaxCsvRecords);
}

void TestCsvReader::refuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const CsvTable table = readCsv(bytes);
    QCOMPARE(table.error, error);
    // A refused file yields no records, not even those read before the fault.
    QVERIFY(table.records.isEmpty());
}

void TestCsvReader::writtenRecordsReadBack()
{
    const Records records{{"plain", "with, comma", "with \"quote\"", "two\nlines", "", " padded "}, {"Ж€", "end"}};
    QByteArray bytes;
    for (const QStringList& record : records) {
        bytes += writeCsvRecord(record);
    }
    // Only fields with a comma, a quote, a line break or outer spaces are quoted. Quotes are
    // doubled, a line break is written as CR LF, an empty field stays bare, and each record ends
    // in CR LF.
    QVERIFY(bytes.startsWith("plain,\"with, comma\",\"with \"\"quote\"\"\",\"two\r\nlines\",,\" padded \"\r\n"));
    const CsvTable table = readCsv(bytes);
    QCOMPARE(table.error, QString());
    QCOMPARE(table.records.size(), records.size());
    // Reading back gives the fields as written, with the CR LF inside "two lines" becoming LF
    // again.
    for (qsizetype i = 0; i < records.size(); ++i) {
        QCOMPARE(table.records.at(i).fields, records.at(i));
    }
}

QTEST_GUILESS_MAIN(TestCsvReader)
#include "tst_csvreader.moc"
