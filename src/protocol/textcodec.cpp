#include "textcodec.h"

#include "wire.h"

#include <array>

namespace hq::protocol {

namespace {

// 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> HighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

int byteFor(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return c;
    }
    for (int i = 0; i < int(HighControls.size()); ++i) {
        if (HighControls[i] == c) {
            return 0x80 + i;
        }
    }
    return -1;
}

} // namespace

QString decodeText(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    auto* dst = reinterpret_cast<char16_t*>(out.data());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        *dst++ = (b >= 0x80 && b < 0xA0) ? HighControls[b - 0x80] : char16_t(b);
    }
    return out;
}

QByteArray encodeText(QStringView text)
{
    QByteArray out;
    appendText(out, text);
    return out;
}

void appendText(QByteArray& out, QStringView text)
{
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char* dst = out.data() + at;
    for (const QChar c : text) {
        const int b = byteFor(c.unicode());
        *dst++ = char(b < 0 ? '?' : b);
    }
}

bool isEncodable(QChar c)
{
    return byteFor(c.unicode()) >= 0;
}

bool isFieldText(QStringView text)
{
    for (const QChar c : text) {
        if (c == FieldSeparator || !isEncodable(c)) {
            return false;
        }
    }
    // The frame has no escape: a marker inside a field would cut the message.
    return !text.contains(u"!<!") && !text.contains(u"!>!") && !text.contains(u"!#!");
}

bool isFieldSafe(QStringView text)
{
    // The last field is followed by the end marker, with which a trailing "!<", "!>" or "!#" would
    // form a marker of its own.
    return isFieldText(text) && !text.endsWith(u"!<") && !text.endsWith(u"!>") && !text.endsWith(u"!#");
}

} // namespace hq::protocol
