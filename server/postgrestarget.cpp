#include "postgrestarget.h"

#include "database.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace hq::server {

namespace {

// A connection attempt to a database that is away gives up after this many seconds, unless the URL
// says otherwise: reconnection is tried while requests wait.
constexpr int ConnectTimeoutSeconds = 3;

} // namespace

PostgresTarget postgresTarget(const QString& location, QString* error)
{
    PostgresTarget t;
    const QUrl url(location, QUrl::StrictMode);
    const auto bad = [&](const QString& why) {
        *error = QStringLiteral("the database URL %1 is not usable: %2").arg(Database::displayLocation(location), why);
        return PostgresTarget{};
    };
    if (!url.isValid()) {
        return bad(url.errorString());
    }
    t.host = url.host();
    t.port = url.port(0);
    t.user = url.userName(QUrl::FullyDecoded);
    t.password = url.password(QUrl::FullyDecoded);
    t.database = url.path(QUrl::FullyDecoded).mid(1);
    if (t.database.isEmpty() || t.database.contains(QLatin1Char('/'))) {
        return bad(QStringLiteral("it names no database (postgresql://user@host/database)"));
    }
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_.:@/-]+$"));
    static const QRegularExpression key(QStringLiteral("^[a-z_]+$"));
    bool timeoutGiven = false;
    for (const auto& [k, v] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (k == QLatin1String("host")) {
            t.host = v;
        } else if (key.match(k).hasMatch() && word.match(v).hasMatch() && k != QLatin1String("password")) {
            t.options.append({k, v});
            timeoutGiven = timeoutGiven || k == QLatin1String("connect_timeout");
        } else {
            return bad(QStringLiteral("the option %1 is not allowed there").arg(k));
        }
    }
    if (!timeoutGiven) {
        t.options.append({QStringLiteral("connect_timeout"), QString::number(ConnectTimeoutSeconds)});
    }
    t.valid = true;
    return t;
}

QString PostgresTarget::qtOptions() const
{
    QStringList out;
    for (const auto& [k, v] : options) {
        out << k + QLatin1Char('=') + v;
    }
    return out.join(QLatin1Char(';'));
}

QList<std::pair<QByteArray, QByteArray>> PostgresTarget::libpqParameters() const
{
    QList<std::pair<QByteArray, QByteArray>> out;
    const auto add = [&](const char* key, const QString& value) {
        if (!value.isEmpty()) {
            out.append({QByteArray(key), value.toUtf8()});
        }
    };
    add("host", host);
    add("port", port > 0 ? QString::number(port) : QString());
    add("user", user);
    add("password", password);
    add("dbname", database);
    for (const auto& [k, v] : options) {
        add(k.toUtf8().constData(), v);
    }
    return out;
}

} // namespace hq::server
