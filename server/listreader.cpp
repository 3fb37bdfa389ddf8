#include "listreader.h"

#include "fields.h"
#include "logging.h"
#include "requests.h"

#include "protocol/textcodec.h"

#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace hq::server {

using protocol::WireMessage;

namespace {

constexpr qsizetype RowsPerTurn = 16;
// The most entries one list reply carries.
constexpr qsizetype MaxListEntries = 9999;
// What a row's reply takes on the wire, about, so that a run's frames grow in few steps.
constexpr qsizetype RowFrameEstimate = 96;

void appendNumber(QByteArray& out, qint64 value)
{
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end - digits);
}

void appendCode(QByteArray& out, QStringView code)
{
    out += protocol::FrameStart;
    protocol::appendText(out, code);
}

void endFrame(QByteArray& out)
{
    out += protocol::FrameEnd;
    out += protocol::FrameSeparator;
}

// A field after its separator. Stored text is made safe only when its bytes hold a "!" or a broken
// bar, which is rare: everything else travels as it is.
void appendField(QByteArray& out, const QString& text)
{
    out += '\xA6';
    const qsizetype at = out.size();
    protocol::appendText(out, text);
    const QByteArrayView added(out.constData() + at, out.size() - at);
    if (added.contains('!') || added.contains('\xA6')) {
        out.truncate(at);
        protocol::appendText(out, wireSafe(text));
    }
}

void appendPostedDate(QByteArray& out, const Listing& l)
{
    if (!l.published || !l.publishedAt.isValid()) {
        out += "\xA6"
               "Draft";
        return;
    }
    // The zone is read once: converting to local time through the C library looks the zone file up
    // again for every row.
    static const QTimeZone Local = QTimeZone::systemTimeZone();
    const QDate date = l.publishedAt.toTimeZone(Local).date();
    char text[32];
    const int n = std::snprintf(text, sizeof text, "\xA6%04d-%02d-%02d", date.year(), date.month(), date.day());
    out.append(text, std::clamp(n, 0, int(sizeof text) - 1));
}

} // namespace

ListRow listRowOf(const Listing& l)
{
    ListRow row{l.memberId, {}};
    row.fields.reserve(l.title.size() + l.category.size() + 32);
    appendField(row.fields, l.title);
    appendField(row.fields, l.category);
    appendField(row.fields, priceText(l.priceMethod, l.price, l.each));
    appendPostedDate(row.fields, l);
    return row;
}

namespace {

void answerOne(const Store& store, ListSession& session, const WireMessage& m, QByteArray& out)
{
    if (const auto refresh = protocol::RefreshList::decode(m)) {
        QList<Listing> rows;
        if (session.memberId != 0) {
            rows = store.listings().listRowsOf(session.memberId, refresh->search.trimmed());
        }
        const qsizetype kept = std::min(rows.size(), MaxListEntries);
        QList<qint64> ids;
        ids.reserve(kept);
        // The count that ends this refresh is the number of rows the client has just been given.
        session.lastListCount = int(kept);
        session.rows.clear();
        for (qsizetype i = 0; i < kept; ++i) {
            ids << rows.at(i).id;
            session.rows.insert(rows.at(i).id, listRowOf(rows.at(i)));
        }
        appendListRefresh(out, ids);
        return;
    }
    if (const auto item = protocol::GetListItem::decode(m)) {
        if (item->row < 1 || item->row > 9999) {
            return;
        }
        const auto id = session.memberId != 0 ? parseId(item->listingId) : std::nullopt;
        const auto listed = id ? session.rows.constFind(*id) : session.rows.cend();
        std::optional<ListRow> stored;
        const ListRow* row = nullptr;
        if (listed != session.rows.cend()) {
            row = &*listed;
        } else if (const auto fromStore = id ? store.listings().listRow(*id) : std::nullopt) {
            stored = listRowOf(*fromStore);
            row = &*stored;
        }
        appendPutListItem(out, item->row, row && row->memberId == session.memberId ? row : nullptr);
        return;
    }
    if (protocol::GetListDone::decode(m)) {
        session.rows.clear();
        appendListRefreshDone(out, session.lastListCount);
    }
}

} // namespace

void appendListRefresh(QByteArray& out, const QList<qint64>& ids)
{
    appendCode(out, protocol::code::ListRefresh);
    out += '\xA6';
    appendNumber(out, std::min(ids.size(), MaxListEntries));
    for (qsizetype i = 0; i < ids.size() && i < MaxListEntries; ++i) {
        out += '\xA6';
        appendNumber(out, ids.at(i));
    }
    endFrame(out);
}

void appendPutListItem(QByteArray& out, int row, const ListRow* listed)
{
    appendCode(out, protocol::code::PutListItem);
    out += '\xA6';
    appendNumber(out, row);
    if (listed) {
        out += listed->fields;
    } else {
        // Not the member's, or gone: a row with empty fields.
        out += "\xA6\xA6\xA6\xA6";
    }
    endFrame(out);
}

void appendListRefreshDone(QByteArray& out, int count)
{
    appendCode(out, protocol::code::ListRefreshDone);
    out += '\xA6';
    appendNumber(out, count);
    endFrame(out);
}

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

void answerListRequests(const Store& store, ListSession& session, const QList<WireMessage>& requests, QByteArray& out)
{
    out.reserve(out.size() + requests.size() * RowFrameEstimate);
    for (const WireMessage& m : requests) {
        answerOne(store, session, m, out);
    }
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
        // The answers go straight into the run's frames; only this turn writes them meanwhile.
        QByteArray frames = std::move(it->second.frames);
        lock.unlock();
        // A connection lost with a restart of the database is opened again here, on the reader's thread.
        if (!store.isAvailable()) {
            store.reconnect(&error);
        }
        const quint64 failures = store.failures();
        answerListRequests(store, session, turn, frames);
        m_answered += turn.size();
        const bool failed = !store.isAvailable() || store.failures() != failures;
        lock.lock();
        // The connection may have closed, or even been replaced by another at the same place.
        it = m_jobs.find(connection);
        if (it == m_jobs.end() || it->second.serial != serial) {
            continue;
        }
        Job& job = it->second;
        job.failed = job.failed || failed;
        job.frames = std::move(frames);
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
