#pragma once

// The wire as the load programs speak it, in their own few lines: "!<!" body "!>!" "!#!", fields
// after a 0xA6 byte, plain ASCII besides.

#include <QByteArray>
#include <QList>

namespace hq::bench {

inline QByteArray frame(const QByteArray& code, const QList<QByteArray>& fields = {})
{
    QByteArray out = "!<!" + code;
    for (const QByteArray& f : fields) {
        out += '\xA6';
        out += f;
    }
    out += "!>!!#!";
    return out;
}

struct Reply
{
    QByteArray code;
    QList<QByteArray> fields;
    QByteArray field(qsizetype i) const { return fields.value(i - 1); }
};

// Cuts the stream at "!#!" and takes "!<!" body "!>!" apart; anything else is counted as malformed.
class FrameReader
{
public:
    template <typename Sink> void feed(const QByteArray& bytes, Sink&& sink)
    {
        m_buffer += bytes;
        qsizetype from = 0;
        for (qsizetype end = m_buffer.indexOf("!#!", from); end >= 0; end = m_buffer.indexOf("!#!", from)) {
            const QByteArrayView piece(m_buffer.constData() + from, end - from);
            from = end + 3;
            if (!piece.startsWith("!<!") || !piece.endsWith("!>!")) {
                ++m_malformed;
                continue;
            }
            const QList<QByteArray> parts = piece.sliced(3, piece.size() - 6).toByteArray().split('\xA6');
            sink(Reply{parts.value(0), parts.mid(1)});
        }
        m_buffer.remove(0, from);
    }
    int malformed() const { return m_malformed; }

private:
    QByteArray m_buffer;
    int m_malformed = 0;
};

} // namespace hq::bench
