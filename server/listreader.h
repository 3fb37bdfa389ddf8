#pragma once

#include "protocol/wire.h"
#include "store.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace hq::server {

// A reply frame as the service writes it from the body that the protocol encodes: no field breaks the
// framing.
QByteArray replyFrame(const QString& body);

// A row of the member's list as its reply shows it.
struct ListRow
{
    qint64 memberId = 0;
    QString title;
    QString category;
    QString price;
    QString posted;
};

// What the list requests of one connection read and leave behind.
struct ListSession
{
    qint64 memberId = 0;
    int lastListCount = 0; // rows given by the last refresh, for the message that ends it
    // The rows that refresh listed, read with it, for the row requests that follow it until it ends:
    // one statement a refresh instead of one a row.
    QHash<qint64, ListRow> rows;
};

// Answers a run of list requests in order, as reply frames.
QByteArray answerListRequests(const Store& store, ListSession& session, const QList<protocol::WireMessage>& requests);

// Answers list requests on a thread of its own, with its own read-only connection to the database
// (which is in WAL mode, so it reads beside the writer). Connections are served in turn, one request
// (or a few consecutive rows) each, so that one with a long run never holds up another's. Answers come
// back on the caller's thread.
class ListReader final : public QObject
{
    Q_OBJECT

public:
    // Answered is false when the database failed on the way: the frames are then not to be sent.
    using Done = std::function<void(QByteArray frames, ListSession session, bool answered)>;

    explicit ListReader(const QString& databasePath, QObject* parent = nullptr);
    // Drops what is queued and waits only for the request being answered.
    ~ListReader() override;

    // Queues a run of one connection's requests (one run per connection at a time). Runs done on the
    // thread the reader lives on, in its event loop, once all of them are answered.
    void answer(const void* connection, const ListSession& session, QList<protocol::WireMessage> requests, Done done);
    // Drops a closed connection's queued requests; its done never runs.
    void cancel(const void* connection);
    // Requests queued and not yet answered; requests answered since the start.
    qsizetype queued() const;
    qint64 answered() const { return m_answered.load(); }

private:
    struct Job
    {
        ListSession session;
        QList<protocol::WireMessage> requests;
        qsizetype next = 0;
        QByteArray frames;
        Done done;
        quint64 serial = 0;
        bool failed = false;
    };

    void run();

    QString m_path;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::unordered_map<const void*, Job> m_jobs;
    std::deque<const void*> m_turns; // connections with requests waiting, in the order they are served
    quint64 m_serial = 0;
    bool m_stopping = false;
    bool m_ready = false;
    std::atomic<qint64> m_answered{0};
    std::unique_ptr<QThread> m_thread;
};

} // namespace hq::server
