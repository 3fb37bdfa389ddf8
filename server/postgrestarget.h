#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace hq::server {

// Where a PostgreSQL database is, as its URL says, for Qt's driver and for libpq.
struct PostgresTarget
{
    bool valid = false;
    QString host, user, password, database;
    QList<std::pair<QString, QString>> options;
    int port = 0;

    // Qt's driver takes the options as key=value;key=value.
    QString qtOptions() const;
    QList<std::pair<QByteArray, QByteArray>> libpqParameters() const;
};

// Reads postgresql://user:password@host:port/database?key=value&...; host=/folder in the options names
// a socket folder. Further options go to libpq as they are, so they are held to plain words. Not valid,
// with the reason (and without the password), when the URL is not usable.
PostgresTarget postgresTarget(const QString& location, QString* error);

} // namespace hq::server
