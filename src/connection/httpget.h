#pragma once

#include "httpreply.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QTcpSocket;

namespace hq::connection {

struct HttpLimits
{
    // For the whole exchange, from the connection to the last byte: a host that trickles is cut off too.
    std::chrono::milliseconds timeout{4000};
    qsizetype maxHeadBytes = 16 * 1024;
    qsizetype maxBodyBytes = 64 * 1024;
};

struct HttpResult
{
    QByteArray body;
    // Empty when the body is the document; otherwise why there is none.
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// One GET of an http:// URL over a connection of its own, closed when done. A plain socket: the
// program fetches one small document per connection, and Qt's network access manager would first
// load its proxy, cache and TLS machinery, which costs the start-up tens of milliseconds.
class HttpGet final : public QObject
{
    Q_OBJECT

public:
    // Starts at once.
    HttpGet(const QUrl& url, HttpLimits limits, QObject* parent = nullptr);
    ~HttpGet() override;

    bool isFinished() const { return m_finished; }
    const HttpResult& result() const { return m_result; }

Q_SIGNALS:
    // From the event loop, never from inside a call of this object.
    void finished();

private:
    void sendRequest();
    void readReply();
    void closed();
    void done(HttpReplyReader::State state);
    void fail(const QString& error);
    void end(HttpResult result);

    QUrl m_url;
    QTcpSocket* m_socket;
    QTimer m_deadline;
    HttpReplyReader m_reader;
    HttpResult m_result;
    bool m_finished = false;
};

// The body of url, or why there is none; the request goes when the task is awaited.
QCoro::Task<HttpResult> httpGet(QUrl url, HttpLimits limits);

} // namespace hq::connection
