/*
 * Encodes and decodes Windows-1252 with a byte-to-character table built once from iconv, plus a
 * reverse hash for encoding. frame() wraps an encoded body in start, end and separator markers.
 * FrameReader buffers a stream, cuts it at each separator, and sorts the pieces into bodies and
 * malformed ones.
 */
#include "testwire.h"

#include <QHash>

#include <array>
#include <iconv.h>

namespace hq::testsupport::testwire {

namespace {

constexpr char16_t Unmapped = u'?';
constexpr QByteArrayView Start = "!<!";
constexpr QByteArrayView End = "!>!";
constexpr QByteArrayView Separator = "!#!";

std::array<int, 256> iconvTable()
{
    std::array<int, 256> table{};
    const iconv_t converter = iconv_open("WCHAR_T", "CP1252");
    // qFatal() ends the test run, since no table could be built.
    if (converter == iconv_t(-1)) {
        qFatal("glibc's CP1252 converter is missing");
    }
    for (int b = 0; b < 256; ++b) {
        char in = char(b);
        wchar_t out = 0;
        char* from = &in;
        char* to = reinterpret_cast<char*>(&out);
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        // A byte counts as mapped only if iconv succeeded and consumed it; otherwise its entry is
        // -1.
        const bool ok = iconv(converter, &from, &inLeft, &to, &outLeft) != size_t(-1) && inLeft == 0;
        table[b] = ok ? int(out) : -1;
        // Resetting the converter after each byte, even after a failure, keeps one byte's state
        // from affecting the next.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(converter);
    return table;
}

const std::array<int, 256>& table()
{
    static const std::array<int, 256> cached = iconvTable();
    return cached;
}

char16_t characterOf(unsigned char byte)
{
    const int c = table()[byte];
    // A byte without a character decodes to the code point with the same numeric value.
    return char16_t(c < 0 ? byte : c);
}

const QHash<char16_t, char>& bytesByCharacter()
{
    static const QHash<char16_t, char> cached = [] {
        QHash<char16_t, char> out;
        for (int b = 0; b < 256; ++b) {
            // Each of the 256 bytes is entered under the character it decodes to, giving the
            // reverse map used by encode().
            out.insert(characterOf(uchar(b)), char(b));
        }
        return out;
    }();
    return cached;
}

} // namespace

int iconvCharacter(unsigned char byte)
{
    return table()[byte];
}

QString decode(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char b : bytes) {
        out += QChar(characterOf(uchar(b)));
    }
    return out;
}

QByteArray encode(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // A character with no byte becomes '?', so encoding can lose information.
        out += bytesByCharacter().value(c.unicode(), char(Unmapped));
    }
    return out;
}

QString body(QStringView code, const QStringList& fields)
{
    QString out = code.toString();
    for (const QString& field : fields) {
        // Each field follows a broken bar, even an empty one: body(u"X", {"a", ""}) gives "X¦a¦".
        out += u'\u00A6' + field;
    }
    return out;
}

QByteArray frame(QStringView body)
{
    return Start.toByteArray() + encode(body) + End.toByteArray() + Separator.toByteArray();
}

QList<QByteArray> FrameReader::feed(QByteArrayView bytes)
{
    m_buffer += bytes;
    QList<QByteArray> bodies;
    // Bytes after the last separator stay buffered until a later feed completes them.
    for (qsizetype at = m_buffer.indexOf(Separator); at >= 0; at = m_buffer.indexOf(Separator)) {
        const QByteArray piece = m_buffer.left(at);
        m_buffer.remove(0, at + Separator.size());
        // The length check stops the markers overlapping: "!<!>!" both starts with "!<!" and ends
        // with "!>!", but at 5 bytes it is malformed; "!<!!>!" is the smallest frame, with an
        // empty body.
        if (piece.size() >= Start.size() + End.size() && piece.startsWith(Start) && piece.endsWith(End)) {
            bodies << piece.mid(Start.size(), piece.size() - Start.size() - End.size());
        } else {
            m_malformed << piece;
        }
    }
    return bodies;
}

void FrameReader::reset()
{
    // Only the partial bytes are dropped; the malformed list is kept.
    m_buffer.clear();
}

} // namespace hq::testsupport::testwire
