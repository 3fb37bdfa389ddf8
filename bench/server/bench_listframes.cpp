// The list reader's replies for one refresh of 100 rows (the refresh, every row, the end), built two
// ways in the same run: through the protocol's generic encoders (a string per field, the body made
// safe as a whole, then encoded), as the reader did, and written straight into the output buffer as
// it does now. The store's reading is left out: it is the same for both.

#include "fields.h"
#include "listreader.h"
#include "protocol/protocol.h"

#include <QTimeZone>

#include <benchmark/benchmark.h>

using namespace hq::server;
namespace protocol = hq::protocol;

namespace {

constexpr int Rows = 100;

QList<Listing> sampleRows()
{
    QList<Listing> rows;
    for (int i = 0; i < Rows; ++i) {
        Listing l;
        l.id = 100000 + i;
        l.memberId = 7;
        l.title = QStringLiteral("Mountain bike, 21 speeds, item %1").arg(i);
        l.category = QStringLiteral("Sports");
        l.priceMethod = i % 3 == 0 ? QStringLiteral("Each") : QStringLiteral("Price");
        l.price = QString::number(10 + i);
        l.each = QStringLiteral("2.50");
        l.published = i % 10 != 0;
        l.publishedAt = QDateTime(QDate(2026, 3, 9), QTime(12, 0), Qt::UTC);
        rows << l;
    }
    return rows;
}

// The reader as it was: the row kept as strings, every reply encoded as a body and then a frame.
struct StringRow
{
    QString title;
    QString category;
    QString price;
    QString posted;
};

StringRow stringRow(const Listing& l)
{
    static const QTimeZone Local = QTimeZone::systemTimeZone();
    return {l.title, l.category, priceText(l.priceMethod, l.price, l.each),
            l.published && l.publishedAt.isValid()
                ? l.publishedAt.toTimeZone(Local).toString(QStringLiteral("yyyy-MM-dd"))
                : QStringLiteral("Draft")};
}

void ThroughStrings(benchmark::State& state)
{
    const QList<Listing> rows = sampleRows();
    for (auto _ : state) {
        QByteArray out;
        QStringList ids;
        QHash<qint64, StringRow> kept;
        for (const Listing& l : rows) {
            ids << QString::number(l.id);
            kept.insert(l.id, stringRow(l));
        }
        out += replyFrame(protocol::encode(protocol::ListRefresh{int(ids.size()), ids}));
        for (int i = 0; i < Rows; ++i) {
            const StringRow& r = *kept.constFind(rows.at(i).id);
            out += replyFrame(protocol::encode(protocol::PutListItem{i + 1, r.title, r.category, r.price, r.posted}));
        }
        out += replyFrame(protocol::encode(protocol::ListRefreshDone{Rows}));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * (Rows + 2));
}

void StraightIntoTheBuffer(benchmark::State& state)
{
    const QList<Listing> rows = sampleRows();
    for (auto _ : state) {
        QByteArray out;
        out.reserve((Rows + 2) * 96);
        QList<qint64> ids;
        ids.reserve(Rows);
        QHash<qint64, ListRow> kept;
        for (const Listing& l : rows) {
            ids << l.id;
            kept.insert(l.id, listRowOf(l));
        }
        appendListRefresh(out, ids);
        for (int i = 0; i < Rows; ++i) {
            appendPutListItem(out, i + 1, &*kept.constFind(rows.at(i).id));
        }
        appendListRefreshDone(out, Rows);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * (Rows + 2));
}

// Both produce the same bytes for these rows; a benchmark of two different outputs would mean nothing.
bool sameBytes()
{
    const QList<Listing> rows = sampleRows();
    QByteArray before;
    QByteArray after;
    QList<qint64> ids;
    QStringList idTexts;
    for (const Listing& l : rows) {
        ids << l.id;
        idTexts << QString::number(l.id);
    }
    before += replyFrame(protocol::encode(protocol::ListRefresh{Rows, idTexts}));
    appendListRefresh(after, ids);
    for (int i = 0; i < Rows; ++i) {
        const StringRow r = stringRow(rows.at(i));
        before += replyFrame(protocol::encode(protocol::PutListItem{i + 1, r.title, r.category, r.price, r.posted}));
        const ListRow row = listRowOf(rows.at(i));
        appendPutListItem(after, i + 1, &row);
    }
    return before == after;
}

} // namespace

BENCHMARK(ThroughStrings);
BENCHMARK(StraightIntoTheBuffer);

int main(int argc, char** argv)
{
    if (!sameBytes()) {
        std::fprintf(stderr, "bench_listframes: the two ways disagree\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
