/*
 * Reads and writes CSV held in byte arrays. readCsv checks the size, strips one leading BOM and
 * decodes UTF-8, then walks the text once as a small state machine. Three flags track that state:
 * quoted and wasQuoted for the current field, recordEmpty for the record. It collects the records
 * and the line each starts on, and any failure clears the records and leaves only the error.
 * writeCsvRecord does the reverse for one record, quoting only the fields that need it.
 */
#include "csvreader.h"

#include <QCoreApplication>
#include <QStringDecoder>

namespace hq::bulk {

namespace {

QString fault(int line, const QString& what)
{
    return QCoreApplication::translate("hq::bulk::CsvReader", "Line %1 of the file: %2").arg(line).arg(what);
}

} // namespace

CsvTable readCsv(QByteArrayView bytes)
{
    CsvTable table;
    if (bytes.size() > MaxCsvBytes) {
        // MaxCsvBytes is 32 MB, so the message reads 32.
        table.error = QCoreApplication::translate("hq::bulk::CsvReader", "The file is larger than %1 MB.")
                          .arg(MaxCsvBytes / (1024 * 1024));
        return table;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes = bytes.sliced(3);
    }
    // One BOM is taken off above; a second is text, which the decoder would otherwise drop too.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        table.error = QCoreApplication::translate(
            "hq::bulk::CsvReader", "The file is not UTF-8 text. Save it from the spreadsheet as CSV in UTF-8.");
        return table;
    }

    CsvRecord record;
    QString field;
    int line = 1;
    int recordLine = 1;
    bool quoted = false;     // inside a quoted field
    bool wasQuoted = false;  // the field so far was a closed quoted value
    bool recordEmpty = true; // nothing of the record read yet
    // Empty fields are kept, so "a,,b" gives three fields and a lone "," gives two empty ones.
    const auto endField = [&] {
        record.fields.append(field);
        field.clear();
        wasQuoted = false;
    };
    // A record with nothing read is a blank line and is dropped. The limit counts the header
    // record too, so reading fails as the 10001st record ends.
    const auto endRecord = [&]() -> bool {
        if (recordEmpty) {
            return true;
        }
        endField();
        record.line = recordLine;
        table.records.append(std::move(record));
        record = CsvRecord{};
        recordEmpty = true;
        return table.records.size() <= MaxCsvRecords;
    };

    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        // Set on each character until the record has content, so it ends up as the line of the
        // record's first character, even after blank lines.
        if (recordEmpty) {
            recordLine = line;
        }
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < size && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                    wasQuoted = true;
                }
            } else if (c == u'\r' || c == u'\n') {
                if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n') {
                    ++i;
                }
                field += u'\n';
                ++line;
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n') {
                ++i;
            }
            if (!endRecord()) {
                table.records.clear();
                table.error =
                    QCoreApplication::translate("hq::bulk::CsvReader", "The file holds more than %1 listings.")
                        .arg(MaxCsvRecords);
                return table;
            }
            ++line;
            continue;
        }
        recordEmpty = false;
        if (c == u',') {
            endField();
        } else if (wasQuoted) {
            table.records.clear();
            table.error = fault(
                line, QCoreApplication::translate(
                          "hq::bulk::CsvReader", "a quoted value must be followed by a comma or the end of the line."));
            return table;
        } else if (c == u'"' && field.isEmpty()) {
            quoted = true;
        } else {
            field += c;
        }
    }
    if (quoted) {
        table.records.clear();
        // The message names the line where the record with the open quote began, not the end of
        // the file.
        table.error =
            fault(recordLine, QCoreApplication::translate("hq::bulk::CsvReader", "a quoted value is never closed."));
        return table;
    }
    // The last record needs no line break after it.
    if (!endRecord()) {
        table.records.clear();
        table.error = QCoreApplication::translate("hq::bulk::CsvReader", "The file holds more than %1 listings.")
                          .arg(MaxCsvRecords);
    }
    return table;
}

QByteArray writeCsvRecord(const QStringList& fields)
{
    QByteArray out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        QString value = fields.at(i);
        // Line breaks are made "\n" first, so a CR LF in a value does not become CR CR LF below.
        value.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        // A leading or trailing space also makes the field quoted.
        const bool quote = value.contains(u',') || value.contains(u'"') || value.contains(u'\n') ||
                           value.contains(u'\r') || value.startsWith(u' ') || value.endsWith(u' ');
        if (quote) {
            value.replace(QLatin1String("\""), QLatin1String("\"\""));
            value.replace(u'\n', QLatin1String("\r\n"));
            out += '"' + value.toUtf8() + '"';
        } else {
            out += value.toUtf8();
        }
    }
    out += "\r\n";
    return out;
}

} // namespace hq::bulk
