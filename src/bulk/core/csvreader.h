#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace hq::bulk {

// One record of a CSV file and the line it starts on (from 1), for messages that name it.
struct CsvRecord
{
    QStringList fields;
    int line = 0;
};

// A whole file read, or why it could not be: error is empty on success.
struct CsvTable
{
    QList<CsvRecord> records;
    QString error;
};

// The most a file may hold; anything larger is refused whole rather than read without bound.
inline constexpr qsizetype MaxCsvBytes = qsizetype(32) * 1024 * 1024;
inline constexpr int MaxCsvRecords = 10000;

// Reads RFC 4180 text: UTF-8 with or without a byte order mark, fields separated by commas, records by
// CR LF, LF or CR, quoted fields with doubled quotes and line breaks inside (kept as "\n"). Blank lines
// are no records. A quote inside an unquoted field is kept as it stands, as spreadsheets write it; text
// after a closing quote, a quote never closed, or bytes that are not UTF-8 fail the whole file.
CsvTable readCsv(QByteArrayView bytes);

// One record written back: a field holding a comma, a quote or a line break is quoted; lines end in
// CR LF as RFC 4180 has them.
QByteArray writeCsvRecord(const QStringList& fields);

} // namespace hq::bulk
