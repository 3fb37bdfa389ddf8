#pragma once

#include "server.h"

#include <QTemporaryDir>

#include <memory>

// A service on ephemeral ports with a fresh data folder, restartable on the same folder.
class TestServer
{
public:
    TestServer();
    ~TestServer();

    static hq::server::ServerConfig defaultConfig();
    hq::server::ServerConfig config;

    bool start();
    void stop();
    bool restart();

    hq::server::Server& server() { return *m_server; }
    quint16 mainPort() const { return m_server->mainPort(); }
    quint16 photoPort() const { return m_server->photoPort(); }
    quint16 webPort() const { return m_server->webPort(); }
    QString dataDir() const { return m_dir.path(); }
    QString outbox() const;
    QString lastError;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<hq::server::Server> m_server;
};

// The last verification code that the outbox holds for a user.
QString lastCodeFor(const QString& outboxText, const QString& username);
// A GET on the web host: status and body.
struct HttpResult
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};
HttpResult httpGet(quint16 port, const QString& path);
