#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

namespace hq::testsupport {

// A tiny web host on 127.0.0.1 and a free port: answers "/IntPro.txt" with a settable body (other
// paths with 404), or answers it with 404, or never answers at all. One request per connection.
class DocumentServer : public QObject
{
    Q_OBJECT

public:
    enum class Mode
    {
        Answer,
        NotFound,
        Silent,
    };

    explicit DocumentServer(QObject* parent = nullptr);
    ~DocumentServer() override;

    quint16 port() const { return m_port; }
    // "127.0.0.1:<port>", the form the client's web host setting takes.
    QString hostAndPort() const;

    void setDocument(const QByteArray& body) { m_document = body; }
    void setMode(Mode mode) { m_mode = mode; }
    // The document naming this machine as the server, with the given version.
    static QByteArray documentFor(const QByteArray& version);

    // Paths of the requests received so far, in order.
    const QStringList& requests() const { return m_requests; }
    qsizetype requestCount() const { return m_requests.size(); }

    void stopListening();
    bool restartListening();

private:
    void accept();
    void readRequest(QTcpSocket* socket);

    QTcpServer* m_server;
    QByteArray m_document;
    Mode m_mode = Mode::Answer;
    QStringList m_requests;
    quint16 m_port = 0;
};

} // namespace hq::testsupport
