/*
 * Appends timestamped lines for the service's outgoing messages to one file. logSafe escapes
 * member-supplied text so that each message stays on one line. Each message method formats its
 * line and hands it to append, which opens the file, writes and flushes, and returns true only
 * when every byte was written.
 */
#include "outbox.h"

#include <QDateTime>
#include <QFile>
#include <QFileDevice>

namespace hq::server {

QString logSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Backslashes are doubled so an escape such as \x0a cannot be mistaken for text that was
        // typed.
        if (c == QLatin1Char('\\')) {
            out += QStringLiteral("\\\\");
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0) ||
                   c.category() == QChar::Other_Format || c.category() == QChar::Separator_Line ||
                   c.category() == QChar::Separator_Paragraph) {
            // At least two hex digits: a newline becomes \x0a and U+2028 becomes \x2028.
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

Outbox::Outbox(QString path)
    : m_path(std::move(path))
{}

bool Outbox::verificationCode(const QString& username, const QString& email, const QString& code)
{
    return append(QStringLiteral("VERIFY to=<%1> user=%2 code=%3").arg(logSafe(email), logSafe(username), code));
}

bool Outbox::passwordReset(const QString& username, const QString& email)
{
    return append(QStringLiteral("RESET  to=<%1> user=%2 (reset request: set a new password and mail it)")
                      .arg(logSafe(email), logSafe(username)));
}

bool Outbox::passwordSet(const QString& username, const QString& email, const QString& code)
{
    return append(QStringLiteral("RESET  to=<%1> user=%2 code=%3 (the new password: mail it; the member changes it "
                                 "in the profile)")
                      .arg(logSafe(email), logSafe(username), code));
}

bool Outbox::append(const QString& line)
{
    QFile file(m_path);
    // The owner-only permissions apply when the file is created; an existing file keeps its own.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return false;
    }
    const QString stamped =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QLatin1Char(' ') + line + QLatin1Char('\n');
    // Flushed here: a full disk shows at the write to the system, and a line that was not written
    // must not count as sent.
    const QByteArray bytes = stamped.toUtf8();
    // False on a short write or a failed flush.
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace hq::server
