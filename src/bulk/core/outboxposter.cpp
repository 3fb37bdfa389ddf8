#include "outboxposter.h"

#include "connection/session.h"
#include "listings/core/addedlistings.h"
#include "listings/core/newlistingexchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QTcpSocket>
#include <QtConcurrent/QtConcurrentRun>

namespace hq::bulk {

namespace {

constexpr int DefaultBoundMs = 20000;
constexpr int LockRetryMs = 2000;
// A photo connection that drops while the main one holds is tried again this often before the row
// is given up.
constexpr int PhotoRetries = 2;

QString notPosted(const QString& why)
{
    return QCoreApplication::translate("hq::bulk::OutboxPoster", "Not posted: ") + why;
}

} // namespace

MemberOutbox::MemberOutbox(connection::ClientSession& session, listings::AddedListings& added, const QString& root,
                           const QString& member, QObject* parent)
    : QObject(parent)
    , m_outbox(root, member)
    , m_poster(new OutboxPoster(session, added, m_outbox, this))
{
    // Once every row is posted nothing is left to resume at the next login.
    connect(m_poster, &OutboxPoster::postingChanged, this, [this](bool posting) {
        if (!posting && !m_outbox.rows().isEmpty() && !m_outbox.hasUnposted()) {
            m_outbox.removeFiles();
        }
    });
}

RowPhotos::RowPhotos(const std::array<QString, 4>& paths)
    : m_paths(paths)
{}

RowPhotos::~RowPhotos()
{
    // A reduction under way finishes on its own thread; nothing waits for it here.
    for (QFuture<photos::ReducedPhoto>& future : m_reduced) {
        future = {};
    }
}

void RowPhotos::prepare()
{
    for (int slot = 1; slot <= 4; ++slot) {
        reducedPhoto(slot);
    }
}

int RowPhotos::count() const
{
    return int(std::count_if(m_paths.begin(), m_paths.end(), [](const QString& path) { return !path.isEmpty(); }));
}

QString RowPhotos::photoPath(int slot) const
{
    return slot >= 1 && slot <= 4 ? m_paths[size_t(slot - 1)] : QString();
}

QFuture<photos::ReducedPhoto> RowPhotos::reducedPhoto(int slot)
{
    const QString path = photoPath(slot);
    if (path.isEmpty()) {
        return {};
    }
    QFuture<photos::ReducedPhoto>& kept = m_reduced[size_t(slot - 1)];
    if (!kept.isValid()) {
        kept = QtConcurrent::run([path] { return photos::reducePhoto(path); });
    }
    return kept;
}

void RowPhotos::setPhotoStatus(int slot, const QString& text)
{
    if (onStatus) {
        onStatus(slot, text);
    }
}

void RowPhotos::setUploadProgress(int slot, qint64 sent, qint64 total)
{
    if (onProgress) {
        onProgress(slot, sent, total);
    }
}

OutboxPoster::OutboxPoster(connection::ClientSession& session, listings::AddedListings& added, Outbox& outbox,
                           QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_added(added)
    , m_outbox(outbox)
{
    m_bound.setSingleShot(true);
    m_bound.setInterval(DefaultBoundMs);
    m_lockRetry.setInterval(LockRetryMs);
    connect(&m_lockRetry, &QTimer::timeout, this, &OutboxPoster::tryLockAgain);
    connect(&m_bound, &QTimer::timeout, this, [this] {
        // Not even the list request after it was answered: the service is stuck, not refusing. An id
        // that still comes names a listing nothing will use.
        forgetAdd();
        refuse(QCoreApplication::translate("hq::bulk::OutboxPoster", "the service did not answer."));
    });
    connect(m_session.mainSocket(), &QAbstractSocket::disconnected, this, [this] {
        if (m_posting && !m_paused) {
            pause();
        }
    });
    connect(&m_session, &connection::ClientSession::resumed, this, [this] {
        if (m_posting && m_paused) {
            m_paused = false;
            makeExchange();
            runStep();
        }
    });
}

OutboxPoster::~OutboxPoster()
{
    forgetAdd();
    delete m_exchange;
}

QString OutboxPoster::waitingText()
{
    return QCoreApplication::translate("hq::bulk::OutboxPoster", "Waiting");
}

QString OutboxPoster::postedText()
{
    return QCoreApplication::translate("hq::bulk::OutboxPoster", "Posted");
}

QString OutboxPoster::postedElsewhereText()
{
    return QCoreApplication::translate("hq::bulk::OutboxPoster",
                                       "Waiting: another copy of Hollowquay is posting these listings.");
}

bool OutboxPoster::takeLock()
{
    const QString folder = m_outbox.folder();
    if (folder.isEmpty()) {
        return true;
    }
    if (!m_lock) {
        QDir().mkpath(folder);
        m_lock = std::make_unique<QLockFile>(folder + QStringLiteral("/posting.lock"));
        // A batch can take hours: only a holder no longer running leaves a stale lock.
        m_lock->setStaleLockTime(0);
    }
    if (m_lock->isLocked() || m_lock->tryLock(0)) {
        return true;
    }
    // A folder where no lock can be made cannot be shared either; only a lock held elsewhere waits.
    return m_lock->error() != QLockFile::LockFailedError;
}

bool OutboxPoster::isPostedElsewhere() const
{
    if (m_outbox.folder().isEmpty() || (m_lock && m_lock->isLocked())) {
        return false;
    }
    QLockFile probe(m_outbox.folder() + QStringLiteral("/posting.lock"));
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    return probe.error() == QLockFile::LockFailedError;
}

void OutboxPoster::tryLockAgain()
{
    if (!m_posting || !takeLock()) {
        return;
    }
    m_lockRetry.stop();
    readBackRows();
    m_current = -1;
    for (int i = 0; i < m_outbox.rows().size(); ++i) {
        m_live.remove(i);
        Q_EMIT rowChanged(i);
    }
    postNext();
}

void OutboxPoster::readBackRows()
{
    Outbox kept = m_outbox;
    const bool any = kept.load();
    QList<OutboxRow>& rows = m_outbox.rows();
    for (int i = 0; i < rows.size(); ++i) {
        OutboxRow& row = rows[i];
        if (!any) {
            // The other copy forgets a batch only once every row of it is posted.
            row.step = RowStep::Posted;
        } else if (i < kept.rows().size() && kept.rows().at(i).line == row.line) {
            row.step = kept.rows().at(i).step;
            row.listing.id = kept.rows().at(i).listing.id;
            row.refusal = kept.rows().at(i).refusal;
        }
    }
}

QString OutboxPoster::status(int index) const
{
    if (index < 0 || index >= m_outbox.rows().size()) {
        return {};
    }
    const OutboxRow& row = m_outbox.rows().at(index);
    if (row.step == RowStep::Posted) {
        return postedText();
    }
    if (const auto live = m_live.constFind(index); live != m_live.cend()) {
        return *live;
    }
    return row.refusal.isEmpty() ? waitingText() : notPosted(row.refusal);
}

void OutboxPoster::makeExchange()
{
    dropExchange();
    // One exchange a row, made again after a lost connection, so that what the last one asked on the
    // lost connection is asked again once, by the row's step.
    auto* exchange = new listings::NewListingExchange(m_session, m_added, this);
    m_exchange = exchange;
    if (m_current >= 0) {
        exchange->resumeListing(m_outbox.rows().at(m_current).listing.id);
    }
    if (m_photoConnectAttempts > 0) {
        exchange->setPhotoConnectAttempts(m_photoConnectAttempts);
    }
    exchange->setSettleEachSave(true);
    using listings::NewListingExchange;
    connect(exchange, &NewListingExchange::listingAdded, this, &OutboxPoster::onAdded);
    connect(exchange, &NewListingExchange::detailsStored, this, [this] { onStored(Wait::Details); });
    connect(exchange, &NewListingExchange::specificsStored, this, [this] { onStored(Wait::Specifics); });
    connect(exchange, &NewListingExchange::addRefused, this, [this] { onRefused(Wait::Add); });
    connect(exchange, &NewListingExchange::storeRefused, this, [this] { onRefused(m_wait); });
    connect(exchange, &NewListingExchange::specificsLoaded, this, &OutboxPoster::onPublished);
    connect(exchange, &NewListingExchange::photosFinished, this, &OutboxPoster::onPhotosFinished);
    connect(exchange, &NewListingExchange::photoFailed, this, &OutboxPoster::onPhotoFailed);
}

void OutboxPoster::dropExchange()
{
    if (!m_exchange) {
        return;
    }
    // It may be telling us something right now: it goes once that is done.
    m_exchange->disconnect(this);
    m_exchange->stopPhotos();
    m_exchange->deleteLater();
    m_exchange = nullptr;
}

void OutboxPoster::forgetAdd()
{
    if (m_exchange && m_wait == Wait::Add && !m_answered) {
        // An id that still comes names a listing the row will not use: it is deleted.
        m_added.forget(m_exchange);
    }
}

void OutboxPoster::start()
{
    if (m_posting) {
        return;
    }
    m_posting = true;
    m_stopAfterCurrent = false;
    m_paused = false;
    m_current = -1;
    for (OutboxRow& row : m_outbox.rows()) {
        row.refusal.clear();
    }
    m_madeAgain.clear();
    if (!takeLock()) {
        // The other copy posts them: they wait, shown so, until it is done or gone.
        for (int i = 0; i < m_outbox.rows().size(); ++i) {
            if (m_outbox.rows().at(i).step != RowStep::Posted) {
                m_live.insert(i, postedElsewhereText());
            }
        }
        m_lockRetry.start();
    } else {
        m_outbox.setPosting(true);
    }
    Q_EMIT postingChanged(true);
    for (int i = 0; i < m_outbox.rows().size(); ++i) {
        Q_EMIT rowChanged(i);
    }
    if (!m_lockRetry.isActive()) {
        postNext();
    }
}

void OutboxPoster::stopAfterCurrent()
{
    m_stopAfterCurrent = true;
    // The member's own stop: the next login shows the rows left without posting them (unless another
    // copy posts them).
    if (!m_lockRetry.isActive()) {
        m_outbox.setPosting(false);
    }
    if (m_posting && (m_paused || m_current < 0)) {
        stopNow();
    }
}

void OutboxPoster::stopNow()
{
    if (!m_posting) {
        return;
    }
    m_bound.stop();
    forgetAdd();
    const int current = m_current;
    m_live.remove(current);
    finish();
    if (current >= 0) {
        Q_EMIT rowChanged(current);
    }
}

void OutboxPoster::postNext()
{
    if (m_stopAfterCurrent) {
        finish();
        return;
    }
    QList<OutboxRow>& rows = m_outbox.rows();
    int next = m_current + 1;
    while (next < rows.size() && rows.at(next).step == RowStep::Posted) {
        ++next;
    }
    if (next >= rows.size()) {
        // Every row had its turn: a refused one waits for Post All.
        m_outbox.setPosting(false);
        finish();
        return;
    }
    m_current = next;
    m_photoRetries = 0;
    if (m_ahead && m_aheadRow == next) {
        m_photos = std::move(m_ahead);
    } else {
        m_photos = std::make_unique<RowPhotos>(rows.at(next).photos);
    }
    m_ahead.reset();
    m_aheadRow = -1;
    m_photos->prepare();
    makeExchange();
    runStep();
}

void OutboxPoster::runStep()
{
    if (m_current < 0 || m_paused || !m_exchange) {
        return;
    }
    if (!m_session.isConnected()) {
        pause();
        return;
    }
    const OutboxRow& row = m_outbox.rows().at(m_current);
    const listings::ListingRecord& listing = row.listing;
    m_answered = false;
    m_bound.start();
    switch (row.step) {
    case RowStep::Waiting:
        m_wait = Wait::Add;
        setLive(QCoreApplication::translate("hq::bulk::OutboxPoster", "Creating the listing..."));
        m_exchange->add(listing);
        break;
    case RowStep::Created:
        m_wait = Wait::Details;
        setLive(QCoreApplication::translate("hq::bulk::OutboxPoster", "Storing the details..."));
        if (!m_exchange->storeDetails(listing)) {
            refuse(QCoreApplication::translate("hq::bulk::OutboxPoster", "a text ends in half a marker."));
            return;
        }
        break;
    case RowStep::DetailsStored:
        m_wait = Wait::Specifics;
        setLive(QCoreApplication::translate("hq::bulk::OutboxPoster", "Storing the specifics..."));
        if (!m_exchange->storeSpecifics(listing)) {
            refuse(QCoreApplication::translate("hq::bulk::OutboxPoster", "a specific ends in half a marker."));
            return;
        }
        break;
    case RowStep::SpecificsStored:
        sendPhotos();
        break;
    case RowStep::PhotosSent:
        m_wait = Wait::Publish;
        setLive(QCoreApplication::translate("hq::bulk::OutboxPoster", "Publishing..."));
        m_exchange->publish();
        // Publishing has no answer: the answer to the list request after it shows that it was done.
        m_exchange->loadSpecifics(listing.category, listing.subCategory);
        break;
    case RowStep::Posted:
        endRow();
        break;
    }
}

void OutboxPoster::sendPhotos()
{
    m_wait = Wait::Photos;
    // The next row's photos are reduced while this row's are sent.
    const int next = m_current + 1;
    if (next < m_outbox.rows().size() && m_aheadRow != next) {
        m_ahead = std::make_unique<RowPhotos>(m_outbox.rows().at(next).photos);
        m_ahead->prepare();
        m_aheadRow = next;
    }
    const int count = m_photos->count();
    setLive(count == 0 ? QCoreApplication::translate("hq::bulk::OutboxPoster", "Storing the photos...")
                       : QCoreApplication::translate("hq::bulk::OutboxPoster", "Preparing the photos..."));
    m_photos->onStatus = [this, count](int slot, const QString& text) {
        m_bound.start();
        QString shown = text;
        shown.remove(photos::status::prefix());
        setLive(QCoreApplication::translate("hq::bulk::OutboxPoster", "Photo %1 of %2: %3")
                    .arg(slot)
                    .arg(count)
                    .arg(shown));
    };
    m_photos->onProgress = [this, count](int slot, qint64 sent, qint64 total) {
        m_bound.start();
        if (total > 0) {
            setLive(QCoreApplication::translate("hq::bulk::OutboxPoster", "Photo %1 of %2: Uploading Photo... %3 %")
                        .arg(slot)
                        .arg(count)
                        .arg(int(sent * 100 / total)));
        }
    };
    m_exchange->sendPhotos(*m_photos);
}

void OutboxPoster::onAdded(const QString& listingId)
{
    if (!m_posting || m_current < 0 || m_wait != Wait::Add || m_answered) {
        // Not this row's answer: nothing will use the listing it names, and the row keeps its own.
        if (!listingId.isEmpty()) {
            m_session.send(protocol::DeleteNewListing{listingId});
        }
        if (m_exchange && m_current >= 0) {
            m_exchange->resumeListing(m_outbox.rows().at(m_current).listing.id);
        }
        return;
    }
    m_answered = true;
    if (listingId.isEmpty()) {
        refuse(QCoreApplication::translate("hq::bulk::OutboxPoster", "the service did not create the listing."));
        return;
    }
    m_outbox.rows()[m_current].listing.id = listingId;
    advance(RowStep::Created);
}

void OutboxPoster::onStored(Wait which)
{
    if (!m_posting || m_wait != which || m_answered) {
        return;
    }
    m_answered = true;
    advance(which == Wait::Details ? RowStep::DetailsStored : RowStep::SpecificsStored);
}

void OutboxPoster::onRefused(Wait which)
{
    if (!m_posting || m_paused || m_wait != which || m_answered) {
        return;
    }
    switch (which) {
    case Wait::Add:
        refuse(QCoreApplication::translate("hq::bulk::OutboxPoster",
                                           "the service did not create the listing in this category."));
        break;
    case Wait::Details:
        if (!m_madeAgain.contains(m_current)) {
            makeAgain();
        } else {
            refuse(QCoreApplication::translate("hq::bulk::OutboxPoster", "the service did not store the details."));
        }
        break;
    case Wait::Specifics:
        refuse(QCoreApplication::translate("hq::bulk::OutboxPoster", "the service did not store the specifics."));
        break;
    case Wait::None:
    case Wait::Photos:
    case Wait::Publish:
        break;
    }
}

void OutboxPoster::onPublished()
{
    if (m_posting && !m_paused && m_wait == Wait::Publish) {
        advance(RowStep::Posted);
    }
}

void OutboxPoster::makeAgain()
{
    // The listing the row holds is gone (the service sweeps those never published within their time, and
    // a row may resume days later): it is made again, once. Never published, the old one is no second copy.
    m_madeAgain.insert(m_current);
    OutboxRow& row = m_outbox.rows()[m_current];
    m_session.send(protocol::DeleteNewListing{row.listing.id});
    row.listing.id.clear();
    m_exchange->resumeListing({});
    advance(RowStep::Waiting);
}

void OutboxPoster::onPhotosFinished()
{
    if (!m_posting || m_wait != Wait::Photos) {
        return;
    }
    advance(RowStep::PhotosSent);
}

void OutboxPoster::onPhotoFailed(int slot)
{
    if (!m_posting || m_wait != Wait::Photos) {
        return;
    }
    if (!m_session.isConnected()) {
        pause();
        return;
    }
    // The photo connection dropped while the main one holds: the photos go again, a few times.
    if (m_photoRetries++ < PhotoRetries) {
        makeExchange();
        runStep();
        return;
    }
    const QString why = m_live.value(m_current);
    refuse(
        QCoreApplication::translate("hq::bulk::OutboxPoster", "photo %1 could not be sent (%2).").arg(slot).arg(why));
}

void OutboxPoster::advance(RowStep next)
{
    m_bound.stop();
    OutboxRow& row = m_outbox.rows()[m_current];
    row.step = next;
    row.refusal.clear();
    // The state is on disk before anything that depends on it is asked.
    if (!m_outbox.save(m_current)) {
        m_live.remove(m_current);
        row.refusal =
            QCoreApplication::translate("hq::bulk::OutboxPoster", "the outbox could not be written to the disk.");
        Q_EMIT rowChanged(m_current);
        stopNow();
        return;
    }
    if (next == RowStep::Posted) {
        endRow();
        return;
    }
    runStep();
}

void OutboxPoster::refuse(const QString& why)
{
    m_bound.stop();
    stopPhotos();
    if (m_current < 0) {
        return;
    }
    OutboxRow& row = m_outbox.rows()[m_current];
    row.refusal = why;
    m_outbox.save(m_current);
    endRow();
}

void OutboxPoster::endRow()
{
    m_wait = Wait::None;
    const int ended = m_current;
    m_live.remove(ended);
    Q_EMIT rowChanged(ended);
    postNext();
}

void OutboxPoster::finish()
{
    m_bound.stop();
    if (m_lockRetry.isActive()) {
        m_lockRetry.stop();
        for (int i = 0; i < m_outbox.rows().size(); ++i) {
            if (m_live.remove(i) > 0) {
                Q_EMIT rowChanged(i);
            }
        }
    }
    if (m_lock && m_lock->isLocked()) {
        m_lock->unlock();
    }
    m_posting = false;
    m_paused = false;
    m_wait = Wait::None;
    m_current = -1;
    dropExchange();
    m_photos.reset();
    m_ahead.reset();
    m_aheadRow = -1;
    Q_EMIT postingChanged(false);
}

void OutboxPoster::setLive(const QString& text)
{
    if (m_current < 0 || m_live.value(m_current) == text) {
        return;
    }
    m_live.insert(m_current, text);
    Q_EMIT rowChanged(m_current);
}

void OutboxPoster::pause()
{
    m_paused = true;
    m_bound.stop();
    // Whatever was asked on the lost connection is never answered; a new exchange asks again.
    dropExchange();
    m_wait = Wait::None;
    if (m_current >= 0) {
        setLive(QCoreApplication::translate("hq::bulk::OutboxPoster", "Waiting for the connection..."));
    }
}

void OutboxPoster::stopPhotos()
{
    if (m_exchange) {
        m_exchange->stopPhotos();
    }
}

} // namespace hq::bulk
