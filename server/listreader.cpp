#include "listreader.h"

#include "fields.h"
#include "logging.h"
#include "requests.h"

#include <QTimeZone>

namespace hq::server {

using protocol::WireMessage;

namespace {

constexpr qsizetype RowsPerTurn = 16;

QString postedText(const Listing& l)
{
    // The zone is read once: converting to local time through the C library looks the zone file up
    // again for every row.
    static const QTimeZone Local = QTimeZone::systemTimeZone();
    return l.published && l.publishedAt.isValid()
               ? l.publishedAt.toTimeZone(Local).toString(QStringLiteral("yyyy-MM-dd"))
               : QStringLiteral("Draft");
}

ListRow listRow(const Listing& l)
{
    return {l.memberId, l.title, l.category, priceText(l.priceMethod, l.price, l.each), postedText(l)};
}

QByteArray answerOne(const Store& store, ListSession& session, const WireMessage& m)
{
    if (const auto refresh = protocol::RefreshList::decode(m)) {
        QStringList ids;
        QList<Listing> rows;
        if (session.memberId != 0) {
            rows = store.listRowsOf(session.memberId, refresh->search.trimmed());
            for (const Listing& row : std::as_const(rows)) {
                ids << QString::number(row.id);
            }
        }
        const QStringList kept = countedList(ids).mid(1);
        // The count that ends this refresh is the number of rows the client has just been given.
        session.lastListCount = int(kept.size());
        session.rows.clear();
        for (qsizetype i = 0; i < kept.size(); ++i) {
            session.rows.insert(rows.at(i).id, listRow(rows.at(i)));
        }
        return replyFrame(protocol::encode(protocol::ListRefresh{session.lastListCount, kept}));
    }
    if (const auto item = protocol::GetListItem::decode(m)) {
        if (item->row < 1 || item->row > 9999) {
            return {};
        }
        const auto id = session.memberId != 0 ? parseId(item->listingId) : std::nullopt;
        const auto listed = id ? session.rows.constFind(*id) : session.rows.cend();
        std::optional<ListRow> row;
        if (listed != session.rows.cend()) {
            row = *listed;
        } else if (const auto stored = id ? store.listRow(*id) : std::nullopt) {
            row = listRow(*stored);
        }
        if (!row || row->memberId != session.memberId) {
            return replyFrame(protocol::encode(protocol::PutListItem{item->row, {}, {}, {}, {}}));
        }
        return replyFrame(
            protocol::encode(protocol::PutListItem{item->row, row->title, row->category, row->price, row->posted}));
    }
    if (protocol::GetListDone::decode(m)) {
        session.rows.clear();
        return replyFrame(protocol::encode(protocol::ListRefreshDone{session.lastListCount}));
    }
    return {};
}

} // namespace

QByteArray replyFrame(const QString& body)
{
    // Every marker and half marker has a "!": a body without one is safe as it stands, which is most.
    if (!body.contains(u'!')) {
        return protocol::frameBody(body);
    }
    // Each field made safe on its own: stored text never breaks the framing.
    const QStringList fields = body.split(protocol::FieldSeparator);
    QString safe = fields.first();
    for (qsizetype i = 1; i < fields.size(); ++i) {
        safe += protocol::FieldSeparator;
        safe += wireSafe(fields.at(i));
    }
    return protocol::frameBody(safe);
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
    , m_path(databasePath)
{
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("list reader"));
    m_thread->start();
    // Ready when the constructor returns: the thread has taken what it needs (its event dispatcher,
    // the database connection) while the process still had the descriptors.
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_ready; });
}

ListReader::~ListReader()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
        m_turns.clear();
    }
    m_wake.notify_all();
    m_thread->wait();
}

void ListReader::answer(const void* connection, const ListSession& session, QList<WireMessage> requests, Done done)
{
    if (requests.isEmpty()) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        Job& job = m_jobs[connection];
        job = Job{session, std::move(requests), 0, {}, std::move(done), ++m_serial};
        if (std::find(m_turns.begin(), m_turns.end(), connection) == m_turns.end()) {
            m_turns.push_back(connection);
        }
    }
    m_wake.notify_one();
}

void ListReader::cancel(const void* connection)
{
    const std::lock_guard lock(m_mutex);
    if (m_jobs.erase(connection) > 0) {
        std::erase(m_turns, connection);
    }
}

qsizetype ListReader::queued() const
{
    const std::lock_guard lock(m_mutex);
    qsizetype count = 0;
    for (const auto& [connection, job] : m_jobs) {
        count += job.requests.size() - job.next;
    }
    return count;
}

void ListReader::run()
{
    // The database connection belongs to the thread that opens it.
    Store store;
    QString error;
    if (!store.openReader(m_path, &error)) {
        qCWarning(lcReader).noquote() << "list reader:" << error;
    }
    std::unique_lock lock(m_mutex);
    m_ready = true;
    m_wake.notify_all();
    while (true) {
        m_wake.wait(lock, [this] { return m_stopping || !m_turns.empty(); });
        if (m_stopping) {
            break;
        }
        const void* connection = m_turns.front();
        m_turns.pop_front();
        auto it = m_jobs.find(connection);
        if (it == m_jobs.end()) {
            continue;
        }
        // A turn is one request, or a few consecutive rows: a row is one lookup by key, and taking the
        // rows of a refresh together spares a round of the queue for each.
        const Job& waiting = it->second;
        QList<WireMessage> turn{waiting.requests.at(waiting.next)};
        if (turn.front().code() == protocol::code::GetListItem) {
            while (turn.size() < RowsPerTurn && waiting.next + turn.size() < waiting.requests.size() &&
                   waiting.requests.at(waiting.next + turn.size()).code() == protocol::code::GetListItem) {
                turn.append(waiting.requests.at(waiting.next + turn.size()));
            }
        }
        ListSession session = waiting.session;
        const quint64 serial = waiting.serial;
        lock.unlock();
        // A connection lost with a restart of the database is opened again here, on the reader's thread.
        if (!store.isAvailable()) {
            store.reconnect(&error);
        }
        const quint64 failures = store.failures();
        QByteArray frames;
        for (const WireMessage& request : turn) {
            frames += answerOne(store, session, request);
            ++m_answered;
        }
        const bool failed = !store.isAvailable() || store.failures() != failures;
        lock.lock();
        // The connection may have closed, or even been replaced by another at the same place.
        it = m_jobs.find(connection);
        if (it == m_jobs.end() || it->second.serial != serial) {
            continue;
        }
        Job& job = it->second;
        job.failed = job.failed || failed;
        if (job.frames.isEmpty()) {
            job.frames = std::move(frames);
        } else {
            job.frames += frames;
        }
        job.session = session;
        job.next += turn.size();
        if (job.next < job.requests.size()) {
            m_turns.push_back(connection);
            continue;
        }
        // Posted to the reader itself, which lives on the caller's thread.
        QMetaObject::invokeMethod(
            this,
            [done = std::move(job.done), frames = std::move(job.frames), session = job.session,
             answered = !job.failed] { done(frames, session, answered); },
            Qt::QueuedConnection);
        m_jobs.erase(it);
    }
    lock.unlock();
    store.close();
}

} // namespace hq::server
