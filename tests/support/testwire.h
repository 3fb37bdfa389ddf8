#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The test side's own reading and writing of the wire, written from the frame format and glibc's code
// page tables and sharing nothing with the client's codec, so that a fault there cannot hide behind a
// test double that makes the same mistake.
namespace hq::testsupport::testwire {

// The character glibc's iconv gives for one Windows-1252 byte, or -1 for the five bytes it leaves
// undefined.
int iconvCharacter(unsigned char byte);

// Windows-1252 text; an undefined byte stands for the C1 control of the same value, and a character
// without a byte becomes '?'.
QString decode(QByteArrayView bytes);
QByteArray encode(QStringView text);

// A body as the client builds it: the code, then each field after a broken bar.
QString body(QStringView code, const QStringList& fields = {});

// "!<!" + body + "!>!" + "!#!".
QByteArray frame(QStringView body);

// Cuts a byte stream at "!#!" into frame bodies. Strict: a piece that is not "!<!" body "!>!" is no
// frame and is kept aside, so a peer that frames wrongly is noticed rather than understood.
class FrameReader
{
public:
    QList<QByteArray> feed(QByteArrayView bytes);
    const QList<QByteArray>& malformed() const { return m_malformed; }
    void reset();

private:
    QByteArray m_buffer;
    QList<QByteArray> m_malformed;
};

} // namespace hq::testsupport::testwire
