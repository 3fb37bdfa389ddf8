#pragma once

#include <QStringList>

class QTextStream;

namespace hq::server {

// hollowquay-server backup FILE: a consistent copy of a SQLite service's database, taken while it
// runs (SQLite's online backup), with the key that seals its passwords beside it as FILE.key.
int runBackup(const QStringList& arguments, QTextStream& out, QTextStream& err);

// hollowquay-server restore FILE: puts a backup (and its key) in place in the data folder of a
// stopped service; an existing database or a different key is overwritten only with --force.
int runRestore(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace hq::server
