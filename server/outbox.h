#pragma once

#include <QString>

namespace hq::server {

// The mail that the service "sends by hand": one line per message, appended to a file in the data
// folder that only the service's user can read. Never holds a password a member chose: only codes,
// and the one-time password that an operator's reset sets, which the member replaces.
class Outbox
{
public:
    explicit Outbox(QString path);

    const QString& path() const { return m_path; }

    bool verificationCode(const QString& username, const QString& email, const QString& code);
    bool passwordReset(const QString& username, const QString& email);
    bool passwordSet(const QString& username, const QString& email, const QString& code);

private:
    bool append(const QString& line);

    QString m_path;
};

// Makes outside text safe for one log line: control characters and backslashes are escaped.
QString logSafe(const QString& text);

} // namespace hq::server
