#pragma once

#include <QByteArray>
#include <QString>

namespace hq::protocol {

// The service speaks single-byte Windows-1252. Every byte maps to one character and back:
// the five bytes the code page leaves undefined map to the C1 controls of the same value.
QString decodeText(QByteArrayView bytes);
QByteArray encodeText(QStringView text);
// The same, appended to what is already there (a frame being built), without a copy between.
void appendText(QByteArray& out, QStringView text);

// True when the character has a byte in Windows-1252.
bool isEncodable(QChar c);

// True when the text can sit inside a field: every character encodable, no broken bar, no frame marker.
bool isFieldText(QStringView text);

// True when the text can travel as a whole field: field text that also cannot join the end marker.
bool isFieldSafe(QStringView text);

} // namespace hq::protocol
