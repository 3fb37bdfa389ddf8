#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace hq::protocol {

inline constexpr QChar FieldSeparator = QChar(0x00A6); // "¦", byte 0xA6 on the wire
inline constexpr QByteArrayView FrameStart = "!<!";
inline constexpr QByteArrayView FrameEnd = "!>!";
inline constexpr QByteArrayView FrameSeparator = "!#!";

// "!<", "!>" or "!#" when the text ends in half a marker, which the end marker after it would
// complete into another marker; empty otherwise.
QString halfMarkerEnding(QStringView text);

// One inbound message: field 0 is the code; a field that did not arrive reads as empty.
class WireMessage
{
public:
    WireMessage() = default;
    explicit WireMessage(QStringList fields);

    static WireMessage fromBody(QByteArrayView body);
    static WireMessage fromText(const QString& body);

    QString code() const { return field(0); }
    QString field(qsizetype index) const;
    int intField(qsizetype index, int fallback = 0) const;
    // Number of fields after the code.
    qsizetype fieldCount() const { return m_fields.isEmpty() ? 0 : m_fields.size() - 1; }
    const QStringList& all() const { return m_fields; }

private:
    QStringList m_fields;
};

// An outbound body: the code constant carries its first separator, the fields follow it.
QString makeBody(QStringView codeWithSeparator, const QStringList& fields = {});

// "!<!" + body + "!>!" + "!#!", encoded for the wire.
QByteArray frameBody(QStringView body);

// Cuts a byte stream into frame bodies. Works on bytes so that a marker cut in two by TCP is still
// recognised; nothing depends on where the stream was cut.
class Reassembler
{
public:
    // A pending message larger than this comes from a broken peer and is dropped.
    static constexpr qsizetype MaxMessageBytes = qsizetype{16} * 1024 * 1024;

    using Sink = std::function<void(QByteArrayView body)>;

    // Calls sink once for every complete frame in data, in stream order.
    void feed(QByteArrayView data, const Sink& sink);

    bool hasPending() const { return m_state != State::Idle || !m_carry.isEmpty(); }
    QByteArray pendingBody() const { return m_body; }
    void reset();

private:
    enum class State
    {
        Idle,     // between frames: bytes here are stray and dropped
        InFrame,  // after a start marker
        Skipping, // inside a frame that grew past the bound
    };

    void scan(QByteArrayView data, const Sink& sink);
    void keep(const char* from, qsizetype length);

    State m_state = State::Idle;
    QByteArray m_body;  // body bytes gathered from earlier arrivals
    QByteArray m_carry; // up to two trailing bytes that may begin a marker
};

} // namespace hq::protocol
