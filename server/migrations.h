#pragma once

#include "database.h"

namespace hq::server {

// The schema of each dialect is the series of its migration files (migrations/<dialect>/NNN-what.sql),
// and its version is how many of them a database has had.
int migrationCount(Database::Dialect dialect);
// Brings the schema of the open connection up to date, one migration at a time. The caller holds the
// start-up lock; the name is the database's, for messages.
bool applyMigrations(QSqlDatabase db, Database::Dialect dialect, const QString& displayName, QString* error);

} // namespace hq::server
