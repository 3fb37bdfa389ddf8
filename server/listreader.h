#pragma once

#include "connection/wire.h"
#include "store.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

namespace hq::server {

// A reply frame as the service writes it: the code, then the fields each after a separator. Fields
// never break the framing.
QByteArray replyFrame(const QString& code, const QStringList& fields = {});

// What the list requests of one connection read and leave behind.
struct ListSession
{
    qint64 memberId = 0;
    int lastListCount = 0; // rows given by the last refresh, for the message that ends it
};

// The codes of the list requests: the refresh, a row, the end of the refresh. They only read.
bool isListRequest(const QString& code);

// Answers a run of list requests in order, as reply frames.
QByteArray answerListRequests(const Store& store, ListSession& session, const QList<connection::WireMessage>& requests);

// Answers list requests on a thread of its own, with its own read-only connection to the database
// (which is in WAL mode, so it reads beside the writer). Answers come back on the caller's thread.
class ListReader final : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(QByteArray frames, ListSession session)>;

    explicit ListReader(const QString& databasePath, QObject* parent = nullptr);
    ~ListReader() override;

    // Runs done on the reader's own thread (in its event loop) once the requests are answered.
    void answer(const ListSession& session, QList<connection::WireMessage> requests, Done done);

private:
    QThread m_thread;
    QObject* m_worker = nullptr;
    std::shared_ptr<Store> m_store;
};

} // namespace hq::server
