// The receive loop on outside bytes: the input, cut where its first bytes say, goes through the
// reassembler and the dispatcher, and must give the same messages as a plain reading of the whole
// stream, whatever the cuts.

#include "protocol/textcodec.h"
#include "protocol/wire.h"
#include <connection/dispatcher.h>

#include <QCoroTask>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace hq::connection;
using namespace hq::protocol;

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

bool isMarkerAt(QByteArrayView data, qsizetype at)
{
    return at + 3 <= data.size() && data[at] == '!' && data[at + 2] == '!' &&
           (data[at + 1] == '<' || data[at + 1] == '>' || data[at + 1] == '#');
}

// The frame rules read off the stream one marker at a time, with nothing kept between arrivals.
struct Reading
{
    QList<QByteArray> bodies;
    QByteArray pending;
    bool inFrame = false;
};

Reading readWhole(QByteArrayView data)
{
    Reading r;
    qsizetype afterMarker = 0;
    for (qsizetype i = 0; i < data.size();) {
        if (isMarkerAt(data, i)) {
            afterMarker = i + 3;
            const char kind = data[i + 1];
            if (kind == '<') {
                r.inFrame = true;
                r.pending.clear();
            } else if (kind == '>' && r.inFrame) {
                r.bodies << r.pending;
                r.pending.clear();
                r.inFrame = false;
            }
            i += 3;
            continue;
        }
        if (r.inFrame) {
            r.pending += data[i];
        }
        ++i;
    }
    // The last bytes may begin a marker that the next arrival completes: they are not body yet.
    for (qsizetype j = std::max(afterMarker, data.size() - 2); j < data.size(); ++j) {
        const bool last = j == data.size() - 1;
        if (data[j] == '!' && (last || data[j + 1] == '<' || data[j + 1] == '>' || data[j + 1] == '#')) {
            if (r.inFrame) {
                r.pending.chop(data.size() - j);
            }
            break;
        }
    }
    return r;
}

struct Handled
{
    QList<QStringList> messages;
};

// A dispatcher with a few handlers, one of them a coroutine that finishes at once.
void addHandlers(Dispatcher& dispatcher, Handled& handled)
{
    for (const char* code : {"A", "PING:", "LOGINGOOD", "NM_COUNTRYDATA"}) {
        dispatcher.on(QString::fromLatin1(code), nullptr,
                      [&handled](const WireMessage& m) { handled.messages << m.all(); });
    }
    dispatcher.onAsync(QStringLiteral("B"), nullptr, [&handled](WireMessage m) -> QCoro::Task<> {
        handled.messages << m.all();
        co_return;
    });
}

bool isHandledCode(const QString& code)
{
    static const QStringList codes = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("PING:"),
                                      QStringLiteral("LOGINGOOD"), QStringLiteral("NM_COUNTRYDATA")};
    return codes.contains(code);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // Byte 0: number of cuts; then two bytes per cut position.
    const std::size_t cutCount = std::min<std::size_t>(data[0] % 16, (size - 1) / 2);
    std::vector<std::size_t> raw;
    for (std::size_t c = 0; c < cutCount; ++c) {
        raw.push_back(std::size_t(data[1 + 2 * c]) << 8 | data[2 + 2 * c]);
    }
    const std::size_t header = 1 + 2 * cutCount;
    const QByteArrayView stream(reinterpret_cast<const char*>(data) + header, qsizetype(size - header));
    std::vector<qsizetype> cuts;
    for (const std::size_t r : raw) {
        cuts.push_back(stream.isEmpty() ? 0 : qsizetype(r % std::size_t(stream.size() + 1)));
    }
    std::sort(cuts.begin(), cuts.end());

    const Reading expected = readWhole(stream);

    Reassembler reassembler;
    Dispatcher dispatcher;
    Handled handled;
    addHandlers(dispatcher, handled);
    QList<QByteArray> bodies;
    const auto sink = [&](QByteArrayView body) {
        check(body.size() <= Reassembler::MaxMessageBytes);
        bodies << body.toByteArray();
        dispatcher.deliver(body);
    };
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        reassembler.feed(stream.sliced(from, cut - from), sink);
        from = cut;
    }
    reassembler.feed(stream.sliced(from), sink);

    check(bodies == expected.bodies);
    check(reassembler.pendingBody() == (expected.inFrame ? expected.pending : QByteArray()));
    check(!dispatcher.isBusy() && dispatcher.queued() == 0);

    // Every body with a known code reached its handler, with its fields cut at every broken bar.
    qsizetype next = 0;
    for (const QByteArray& body : std::as_const(bodies)) {
        const QStringList fields = decodeText(body).split(FieldSeparator);
        if (!isHandledCode(fields.first())) {
            continue;
        }
        check(next < handled.messages.size() && handled.messages.at(next) == fields);
        ++next;
    }
    check(next == handled.messages.size());
    return 0;
}
