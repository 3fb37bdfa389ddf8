#pragma once

#include "testserver.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <memory>

// Free loopback ports, held until all are chosen so that none is chosen twice.
inline QList<quint16> freePorts(int count)
{
    QList<std::shared_ptr<QTcpServer>> held;
    QList<quint16> ports;
    for (int i = 0; i < count; ++i) {
        auto server = std::make_shared<QTcpServer>();
        if (!server->listen(QHostAddress::LocalHost, 0)) {
            return {};
        }
        ports << server->serverPort();
        held << server;
    }
    return ports;
}

// Two service instances on one database behind the shipped HAProxy configuration, on private ports:
// the balancer's main, photo and web ports first, then each instance's. Everything is killed with it.
// The balancer's view of the instances is read from its statistics socket, so that a test waits on
// what the balancer decided rather than on time.
struct LocalCluster
{
    QList<quint16> ports;
    QTemporaryDir dir;
    std::array<QProcess, 2> instances;
    QProcess balancer;
    QString error;

    static inline const QStringList Backends{QStringLiteral("listings_instances"), QStringLiteral("photo_instances"),
                                             QStringLiteral("web_instances")};
    // The names that the shipped configuration gives instances 1 and 2.
    static QString serverName(int instance) { return instance == 1 ? QStringLiteral("one") : QStringLiteral("two"); }

    // The balancer's state of an instance in a backend: "UP", "DOWN", "UP 1/2" (going down)...
    QString state(const QString& backend, int instance) const
    {
        QLocalSocket stats;
        stats.connectToServer(dir.filePath(QStringLiteral("haproxy.sock")));
        if (!stats.waitForConnected(2000)) {
            return {};
        }
        stats.write("show stat\n");
        stats.waitForDisconnected(5000);
        const QByteArray prefix = backend.toLatin1() + ',' + serverName(instance).toLatin1() + ',';
        for (const QByteArray& line : stats.readAll().split('\n')) {
            if (line.startsWith(prefix)) {
                return QString::fromLatin1(line.split(',').value(17)); // the "status" column
            }
        }
        return {};
    }
    // Whether the balancer sends (true) or no longer sends (false) new connections to an instance on
    // every port.
    bool balancerSees(int instance, bool up) const
    {
        return std::all_of(Backends.cbegin(), Backends.cend(), [&](const QString& backend) {
            const QString now = state(backend, instance);
            return up ? now.startsWith(QLatin1String("UP")) : now.startsWith(QLatin1String("DOWN"));
        });
    }

    ~LocalCluster()
    {
        balancer.kill();
        balancer.waitForFinished();
        for (QProcess& p : instances) {
            p.kill();
            p.waitForFinished();
        }
    }

    bool start(const QString& databaseUrl, const QString& haproxy)
    {
        ports = freePorts(9);
        if (ports.size() != 9 || !dir.isValid()) {
            error = QStringLiteral("no private ports or folder");
            return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOLLOWQUAY_DATABASE"), databaseUrl);
        const QStringList names{QStringLiteral("BALANCER_MAIN_PORT"),   QStringLiteral("BALANCER_PHOTO_PORT"),
                                QStringLiteral("BALANCER_WEB_PORT"),    QStringLiteral("INSTANCE1_MAIN_PORT"),
                                QStringLiteral("INSTANCE1_PHOTO_PORT"), QStringLiteral("INSTANCE1_WEB_PORT"),
                                QStringLiteral("INSTANCE2_MAIN_PORT"),  QStringLiteral("INSTANCE2_PHOTO_PORT"),
                                QStringLiteral("INSTANCE2_WEB_PORT")};
        for (int i = 0; i < names.size(); ++i) {
            env.insert(QStringLiteral("HQ_") + names.at(i), QString::number(ports.at(i)));
        }
        env.insert(QStringLiteral("HQ_BALANCER_ADDR"), QStringLiteral("127.0.0.1"));
        // The balancer reaches the instances from an address of its own, which they trust to name clients.
        env.insert(QStringLiteral("HQ_BALANCER_SOURCE"), QStringLiteral("127.0.0.2"));
        for (int i = 0; i < 2; ++i) {
            QProcess& p = instances[size_t(i)];
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(QStringLiteral(HQ_SERVER_BINARY),
                    {QStringLiteral("--instance"), QString::number(i + 1), QStringLiteral("--data"),
                     dir.filePath(QStringLiteral("instance%1").arg(i + 1)), QStringLiteral("--key-file"),
                     dir.filePath(QStringLiteral("secret.key")), QStringLiteral("--main-port"),
                     QString::number(ports.at(3 + 3 * i)), QStringLiteral("--photo-port"),
                     QString::number(ports.at(4 + 3 * i)), QStringLiteral("--web-port"),
                     QString::number(ports.at(5 + 3 * i)), QStringLiteral("--proxy-from"), QStringLiteral("127.0.0.2"),
                     QStringLiteral("--advertise"), QStringLiteral("127.0.0.1")});
            // The first fills the fresh database and makes the shared key; the second finds both.
            if (!QTest::qWaitFor(
                    [&] { return httpGet(ports.at(5 + 3 * i), QStringLiteral("/IntPro.txt")).status == 200; }, 60000)) {
                error = QStringLiteral("instance %1 did not start").arg(i + 1);
                return false;
            }
        }
        // The shipped configuration, and a statistics socket for the test beside it.
        QFile stats(dir.filePath(QStringLiteral("stats.cfg")));
        if (!stats.open(QIODevice::WriteOnly) ||
            stats.write("global\n    stats socket " + dir.filePath(QStringLiteral("haproxy.sock")).toLocal8Bit() +
                        " mode 600 level user\n") < 0) {
            error = QStringLiteral("cannot write the balancer's statistics configuration");
            return false;
        }
        stats.close();
        balancer.setProcessEnvironment(env);
        balancer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        balancer.start(haproxy, {QStringLiteral("-db"), QStringLiteral("-f"),
                                 QStringLiteral(HQ_SOURCE_DIR "/packaging/haproxy.cfg"), QStringLiteral("-f"),
                                 stats.fileName()});
        if (!QTest::qWaitFor([&] { return httpGet(ports.at(2), QStringLiteral("/IntPro.txt")).status == 200; },
                             20000)) {
            error = QStringLiteral("the balancer did not start");
            return false;
        }
        if (!QTest::qWaitFor([&] { return balancerSees(1, true) && balancerSees(2, true); }, 30000)) {
            error = QStringLiteral("the balancer does not see both instances up");
            return false;
        }
        return true;
    }
};
