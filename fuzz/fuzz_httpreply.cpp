// The client's reading of the web host's reply on outside bytes. Whatever arrives, a closed
// connection ends the reading with a document within its bound or a reason, and the outcome does not
// depend on where TCP cut the bytes.

#include <connection/httpreply.h>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

using hq::connection::HttpReplyReader;

constexpr qsizetype MaxHead = 512;
constexpr qsizetype MaxBody = 1024;

void checkOutcome(const HttpReplyReader& reader)
{
    check(reader.state() != HttpReplyReader::State::Reading);
    if (reader.state() == HttpReplyReader::State::Done) {
        check(reader.error().isEmpty());
        check(reader.body().size() <= MaxBody);
    } else {
        check(!reader.error().isEmpty());
        check(reader.body().isEmpty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    // The first two bytes pick where the arrival is cut.
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const qsizetype cut = (qsizetype(data[0]) << 8 | data[1]) % (bytes.size() + 1);

    HttpReplyReader whole(MaxHead, MaxBody);
    whole.feed(bytes);
    whole.finish();
    checkOutcome(whole);

    HttpReplyReader pieces(MaxHead, MaxBody);
    pieces.feed(bytes.first(cut));
    pieces.feed(bytes.sliced(cut));
    pieces.finish();
    checkOutcome(pieces);
    check(pieces.state() == whole.state());
    check(pieces.body() == whole.body());
    return 0;
}
