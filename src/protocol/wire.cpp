/*
 * Builds outbound frames and cuts inbound bytes back into messages: makeBody joins a code and its
 * fields, frameBody encodes the body and wraps it in markers, Reassembler finds frame bodies in a
 * byte stream, and WireMessage decodes a body and splits it into fields. Reassembler keeps its
 * state, the partial body and any carried bytes between feed calls, so one instance must see a
 * single stream's arrivals in order. reset starts it afresh.
 */
#include "wire.h"

#include "textcodec.h"

#include <cstring>

namespace hq::protocol {

QString halfMarkerEnding(QStringView text)
{
    const QStringView ending = text.right(2);
    if (ending == u"!<" || ending == u"!>" || ending == u"!#") {
        return ending.toString();
    }
    return {};
}

WireMessage::WireMessage(QStringList fields)
    : m_fields(std::move(fields))
{}

WireMessage WireMessage::fromBody(QByteArrayView body)
{
    return fromText(decodeText(body));
}

WireMessage WireMessage::fromText(const QString& body)
{
    // An empty body splits into one empty field, so code() is empty and fieldCount() is 0. Empty
    // fields between separators are kept, so the indexes of later fields do not shift.
    return WireMessage(body.split(FieldSeparator));
}

QString WireMessage::field(qsizetype index) const
{
    return index >= 0 && index < m_fields.size() ? m_fields.at(index) : QString();
}

int WireMessage::intField(qsizetype index, int fallback) const
{
    bool ok = false;
    const int value = field(index).toInt(&ok);
    return ok ? value : fallback;
}

QString makeBody(QStringView codeWithSeparator, const QStringList& fields)
{
    // No separator follows the code, since the constant already ends in one; a code "X¦" with
    // fields a and b gives "X¦a¦b".
    QString body = codeWithSeparator.toString();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            body += FieldSeparator;
        }
        body += fields.at(i);
    }
    return body;
}

QByteArray frameBody(QStringView body)
{
    QByteArray out;
    // The nine extra bytes are the three three-byte markers, and appendText writes one byte per
    // character. The body is not checked for markers here.
    out.reserve(body.size() + 9);
    out += FrameStart;
    appendText(out, body);
    out += FrameEnd;
    out += FrameSeparator;
    return out;
}

void Reassembler::reset()
{
    m_state = State::Idle;
    m_body.clear();
    m_carry.clear();
}

void Reassembler::feed(QByteArrayView data, const Sink& sink)
{
    if (m_carry.isEmpty()) {
        scan(data, sink);
        return;
    }
    // A marker was cut by the previous arrival; each byte is copied here at most once.
    QByteArray joined = std::exchange(m_carry, {});
    joined.append(data);
    scan(joined, sink);
}

void Reassembler::keep(const char* from, qsizetype length)
{
    if (length <= 0) {
        return;
    }
    // Past the bound, the gathered bytes are dropped and their memory released. Skipping then
    // ignores everything up to the next start or end marker.
    if (m_body.size() + length > MaxMessageBytes) {
        m_body.clear();
        m_body.squeeze();
        m_state = State::Skipping;
        return;
    }
    m_body.append(from, length);
}

void Reassembler::scan(QByteArrayView data, const Sink& sink)
{
    const char* const p = data.data();
    const qsizetype n = data.size();
    qsizetype i = 0;
    qsizetype bodyStart = 0; // start of this buffer's body bytes while in a frame
    qsizetype end = n;       // bytes from here on are carried to the next arrival

    while (i < n) {
        const void* hit = std::memchr(p + i, '!', size_t(n - i));
        if (!hit) {
            break;
        }
        const qsizetype j = static_cast<const char*>(hit) - p;
        // Fewer than three bytes remain. A lone "!", or "!" followed by a marker kind, may be
        // completed by the next arrival, so it is carried and kept out of the body through end.
        // Any other pair cannot be a marker.
        if (n - j < 3) {
            const bool prefix = n - j == 1 || p[j + 1] == '<' || p[j + 1] == '>' || p[j + 1] == '#';
            if (prefix) {
                end = j;
                m_carry = QByteArray(p + j, n - j);
                break;
            }
            i = j + 1;
            continue;
        }
        const char kind = p[j + 1];
        if (p[j + 2] != '!' || (kind != '<' && kind != '>' && kind != '#')) {
            i = j + 1;
            continue;
        }
        switch (m_state) {
        case State::Idle:
            if (kind == '<') {
                m_state = State::InFrame;
                bodyStart = j + 3;
            }
            break;
        case State::InFrame:
            if (kind == '<') {
                // A new frame while one is open: the open one was cut off and is not a message.
                m_body.clear();
                bodyStart = j + 3;
            } else if (kind == '>') {
                if (m_body.isEmpty()) {
                    // The whole body lies in this buffer, so the sink gets a view straight into
                    // it, and a body over the bound is dropped without a call. Every view handed
                    // out points into data, a local joined copy or a local body, so a sink that
                    // keeps the body must copy it.
                    if (j - bodyStart <= MaxMessageBytes) {
                        sink(QByteArrayView(p + bodyStart, j - bodyStart));
                    }
                } else {
                    keep(p + bodyStart, j - bodyStart);
                    if (m_state == State::InFrame) {
                        // The body is moved out so the member starts empty for the next frame. If
                        // this last piece crossed the bound, keep switched to Skipping and nothing
                        // is sent.
                        const QByteArray body = std::exchange(m_body, {});
                        sink(body);
                    }
                }
                m_state = State::Idle;
            } else {
                // A separator inside a frame is cut out, as the frame's pieces are joined.
                keep(p + bodyStart, j - bodyStart);
                bodyStart = j + 3;
            }
            break;
        case State::Skipping:
            if (kind == '<') {
                m_state = State::InFrame;
                bodyStart = j + 3;
            } else if (kind == '>') {
                m_state = State::Idle;
            }
            break;
        }
        i = j + 3;
    }
    // A frame still open at the end of the buffer keeps its bytes up to any carried marker start.
    // For "ab!<!hi!>!x!", the sink gets "hi" (bytes 5 to 6), the final "!" is carried, and nothing
    // is kept because the state is Idle.
    if (m_state == State::InFrame) {
        keep(p + bodyStart, end - bodyStart);
    }
}

} // namespace hq::protocol
