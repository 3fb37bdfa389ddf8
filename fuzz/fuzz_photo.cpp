// The photo path on outside bytes: a received file becomes the served JPEG, or is refused. The
// output must be a function of the file alone: decoded twice, with the heap left in different
// states in between, it gives the same bytes; and a file is taken only in the one form the client
// sends, its length exactly what its header says. The address sanitizer catches any read past the
// file.

#include <imaging.h>

#include <QtEndian>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Leaves freed blocks of many sizes filled with a pattern, for the decoder's allocations to reuse.
void dirtyHeap(unsigned char pattern)
{
    std::vector<void*> blocks;
    for (std::size_t size = 16; size <= 16 * 1024; size *= 2) {
        void* block = std::malloc(size);
        std::memset(block, pattern, size);
        blocks.push_back(block);
    }
    for (void* block : blocks) {
        std::free(block);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView file(reinterpret_cast<const char*>(data), qsizetype(size));
    constexpr int MaxWidth = 600;
    constexpr int MaxHeight = 450;

    dirtyHeap(0x00);
    const auto first = hq::server::webPhoto(file, MaxWidth, MaxHeight);
    dirtyHeap(0xA5);
    const auto second = hq::server::webPhoto(file, MaxWidth, MaxHeight);
    check(first == second);

    const auto bitmap = hq::server::readBmp(file, MaxWidth, MaxHeight);
    check(bitmap.has_value() == first.has_value());
    if (bitmap) {
        // Read here with its own few lines: only the client's form passes.
        const auto at32 = [&](std::size_t at) { return qFromLittleEndian<std::int32_t>(data + at); };
        const auto at16 = [&](std::size_t at) { return qFromLittleEndian<std::uint16_t>(data + at); };
        check(size >= 54 && data[0] == 'B' && data[1] == 'M');
        check(at32(14) == 40 && at16(28) == 24 && at32(30) == 0 && at32(10) == 54);
        const std::int64_t width = at32(18);
        const std::int64_t height = at32(22);
        check(width > 0 && width <= MaxWidth && height > 0 && height <= MaxHeight);
        const std::int64_t stride = (width * 3 + 3) / 4 * 4;
        check(std::int64_t(size) == 54 + stride * height && std::int64_t(at32(2)) == std::int64_t(size));
        check(bitmap->rows == file.sliced(54));
        check(first->startsWith("\xFF\xD8"));
    }
    return 0;
}
