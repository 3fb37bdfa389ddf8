/*
 * Starts the service under test on system-chosen ports with a temporary data folder, and gives
 * helpers for reading its mail outbox and fetching its web pages. seededTemplate starts and stops
 * a real server once per process in a folder of its own; each TestServer whose folder is still its
 * own and empty copies the database and key from there before starting, which skips reference-data
 * seeding. stop discards the server, so the accessors that go through it need a start first.
 */
#include "testserver.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>

namespace {

// A data folder seeded once per test program: seeding the reference data is most of a first start.
QString seededTemplate()
{
    static QTemporaryDir dir;
    // Runs once; if seeding fails the template path is empty and every start seeds for itself.
    static const bool made = [] {
        hq::server::ServerConfig config = TestServer::defaultConfig();
        config.dataDir = dir.path();
        hq::server::Server server(config);
        QString error;
        const bool ok = server.start(&error);
        if (!ok) {
            qWarning().noquote() << "cannot seed a data folder:" << error;
        }
        server.stop();
        return ok;
    }();
    return made ? dir.path() : QString();
}

} // namespace

TestServer::TestServer()
{
    config = defaultConfig();
    config.dataDir = m_dir.path();
}

TestServer::~TestServer()
{
    stop();
}

hq::server::ServerConfig TestServer::defaultConfig()
{
    hq::server::ServerConfig c;
    // Port 0 lets the system pick free ports; mainPort() and the others read back the real ones.
    c.mainPort = 0;
    c.photoPort = 0;
    c.webPort = 0;
    return c;
}

bool TestServer::start()
{
    // A fresh folder starts as a seeded one (the database with its key).
    if (config.dataDir == m_dir.path() && QDir(m_dir.path()).isEmpty() && !seededTemplate().isEmpty()) {
        // Copying only while dataDir is still the own folder leaves a folder a test chose, such as
        // a restore target, alone; the emptiness check keeps the data across a restart.
        for (const QString& file : {QStringLiteral("/hollowquay.sqlite"), QStringLiteral("/secret.key")}) {
            QFile::copy(seededTemplate() + file, m_dir.path() + file);
        }
    }
    m_server = std::make_unique<hq::server::Server>(config);
    // Cleared first so lastError holds only this start's failure.
    lastError.clear();
    return m_server->start(&lastError);
}

void TestServer::stop()
{
    if (m_server) {
        m_server->stop();
        m_server.reset();
    }
}

bool TestServer::restart()
{
    stop();
    return start();
}

QString TestServer::outbox() const
{
    QFile file(m_server->outboxPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString lastCodeFor(const QString& outboxText, const QString& username)
{
    const QRegularExpression line(
        QStringLiteral("VERIFY to=<[^>]*> user=%1 code=([A-Z0-9]+)").arg(QRegularExpression::escape(username)));
    QString code;
    auto it = line.globalMatch(outboxText);
    // Keeps the last match, so a resent code wins: codes AB12 then CD34 for one user give CD34,
    // and none gives an empty string. The username is escaped to match literally.
    while (it.hasNext()) {
        code = it.next().captured(1);
    }
    return code;
}

HttpResult httpGet(quint16 port, const QString& path)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    QNetworkReply* reply = manager.get(request);
    (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000);
    HttpResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // The reply is deleted before its manager goes out of scope.
    delete reply;
    return result;
}
