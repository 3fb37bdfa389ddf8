// The import file's reader on outside bytes: it must never crash, and whatever it reads must come back
// the same when written out and read again.

#include <bulk/core/csvreader.h>

#include <cstdint>
#include <cstdlib>

using namespace hq::bulk;

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CsvTable table = readCsv(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!table.error.isEmpty()) {
        check(table.records.isEmpty());
        return 0;
    }
    // A BOM first, as the export writes one: a first field that begins with U+FEFF keeps it when read again.
    QByteArray written("\xEF\xBB\xBF");
    int line = 0;
    for (const CsvRecord& record : table.records) {
        check(record.line > line);
        line = record.line;
        check(!record.fields.isEmpty());
        written += writeCsvRecord(record.fields);
    }
    const CsvTable again = readCsv(written);
    check(again.error.isEmpty());
    // A record of one empty field is a blank line, which is no record when read again.
    qsizetype j = 0;
    for (const CsvRecord& record : table.records) {
        if (record.fields.size() == 1 && record.fields.first().isEmpty()) {
            continue;
        }
        check(j < again.records.size() && again.records.at(j).fields == record.fields);
        ++j;
    }
    check(j == again.records.size());
    return 0;
}
