#include "listreader.h"

#include "fields.h"

#include <QDebug>

namespace hq::server {

using connection::WireMessage;

namespace {

bool matches(const Listing& l, const QString& search)
{
    return search.isEmpty() || l.title.contains(search, Qt::CaseInsensitive) ||
           l.description.contains(search, Qt::CaseInsensitive) || l.category.contains(search, Qt::CaseInsensitive) ||
           l.subCategory.contains(search, Qt::CaseInsensitive);
}

QString postedText(const Listing& l)
{
    return l.published && l.publishedAt.isValid() ? l.publishedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"))
                                                  : QStringLiteral("Draft");
}

QByteArray answerOne(const Store& store, ListSession& session, const WireMessage& m)
{
    if (m.code() == QLatin1String("MAIN_REFRESHLIST")) {
        QStringList ids;
        if (session.memberId != 0) {
            const QString search = m.field(2).trimmed();
            for (const Listing& l : store.listingsOf(session.memberId)) {
                if (matches(l, search)) {
                    ids << QString::number(l.id);
                }
            }
        }
        const QStringList reply = countedList(ids);
        // The count that ends this refresh is the number of rows the client has just been given.
        session.lastListCount = int(reply.size() - 1);
        return replyFrame(QStringLiteral("MAIN_LISTREFRESH"), reply);
    }
    if (m.code() == QLatin1String("MAIN_GETLISTITEM")) {
        bool ok = false;
        const int row = m.field(2).toInt(&ok);
        if (!ok || row < 1 || row > 9999) {
            return {};
        }
        const auto id = session.memberId != 0 ? parseId(m.field(1)) : std::nullopt;
        const auto l = id ? store.listRow(*id) : std::nullopt;
        if (!l || l->memberId != session.memberId) {
            return replyFrame(QStringLiteral("MAIN_PUTLISTITEM"),
                              {QString::number(row), QString(), QString(), QString(), QString()});
        }
        return replyFrame(QStringLiteral("MAIN_PUTLISTITEM"),
                          {QString::number(row), l->title, l->category, priceText(l->priceMethod, l->price, l->each),
                           postedText(*l)});
    }
    if (m.code() == QLatin1String("MAIN_GETLISTDONE")) {
        return replyFrame(QStringLiteral("MAIN_LISTREFRESHDONE"), {QString::number(session.lastListCount)});
    }
    return {};
}

} // namespace

QByteArray replyFrame(const QString& code, const QStringList& fields)
{
    QString body = code;
    for (const QString& field : fields) {
        body += connection::FieldSeparator;
        body += wireSafe(field);
    }
    return connection::frameBody(body);
}

bool isListRequest(const QString& code)
{
    return code == QLatin1String("MAIN_GETLISTITEM") || code == QLatin1String("MAIN_REFRESHLIST") ||
           code == QLatin1String("MAIN_GETLISTDONE");
}

QByteArray answerListRequests(const Store& store, ListSession& session, const QList<WireMessage>& requests)
{
    QByteArray out;
    for (const WireMessage& m : requests) {
        out += answerOne(store, session, m);
    }
    return out;
}

ListReader::ListReader(const QString& databasePath, QObject* parent)
    : QObject(parent)
    , m_store(std::make_shared<Store>())
{
    m_thread.setObjectName(QStringLiteral("list reader"));
    m_thread.start();
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    // The database connection belongs to the thread that opens it.
    QMetaObject::invokeMethod(
        m_worker,
        [store = m_store, databasePath] {
            QString error;
            if (!store->openReader(databasePath, &error)) {
                qWarning().noquote() << "list reader:" << error;
            }
        },
        Qt::BlockingQueuedConnection);
}

ListReader::~ListReader()
{
    QMetaObject::invokeMethod(
        m_worker,
        [store = m_store, worker = m_worker] {
            store->close();
            delete worker;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void ListReader::answer(const ListSession& session, QList<WireMessage> requests, Done done)
{
    QMetaObject::invokeMethod(
        m_worker, [this, store = m_store, session, requests = std::move(requests), done = std::move(done)]() mutable {
            ListSession after = session;
            QByteArray frames = answerListRequests(*store, after, requests);
            // Posted to the reader itself, which lives on the caller's thread and outlives this worker.
            QMetaObject::invokeMethod(
                this, [done = std::move(done), frames = std::move(frames), after] { done(frames, after); },
                Qt::QueuedConnection);
        });
}

} // namespace hq::server
