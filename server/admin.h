#pragma once

#include <QStringList>

class QTextStream;

namespace hq::server {

// hollowquay-server admin COMMAND ...: moderation on the database of a running service (or a stopped
// one), each action written to the audit log with the Unix user who took it. Returns the exit code.
int runAdmin(const QStringList& arguments, QTextStream& out, QTextStream& err);

// Who runs this process, for the audit log: the Unix user, and the one who became it through sudo.
QString auditUser();

} // namespace hq::server
