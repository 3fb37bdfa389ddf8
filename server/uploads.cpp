/*
 * Issues, checks and retires photo upload grants through the Store's grants table, so the stored
 * grant, not memory, links the connection that calls start with the one that later calls match and
 * finish. The bounds from setLimits are handed to the store with each new grant. cleanName
 * separately reduces a client's file name to a short plain form.
 */
#include "uploads.h"

#include "secretbox.h"
#include "sharedstate.h"
#include "store.h"

#include <QDateTime>

namespace hq::server {

UploadBook::UploadBook(Store& store)
    : m_store(store)
{}

void UploadBook::setLimits(int perMember, int total)
{
    // Bounds below 1 are raised to 1, so a zero or negative setting still allows one grant.
    m_perMember = std::max(1, perMember);
    m_total = std::max(1, total);
}

QString UploadBook::start(qint64 listingId, qint64 memberId, int slot, const QString& name, const QHostAddress& peer,
                          std::chrono::milliseconds lifetime)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The peer is stored as its peerKey and the expiry as an absolute time in milliseconds; match
    // compares the same key.
    const UploadGrant grant{SecretBox::randomToken(8), name, listingId, memberId, slot, SharedSessions::peerKey(peer),
                            now + lifetime.count()};
    // An empty id means the store refused the grant.
    return m_store.grants().addUploadGrant(grant, m_perMember, m_total, now) ? grant.id : QString();
}

std::optional<Upload> UploadBook::match(const QString& id, int slot, const QString& name,
                                        const QHostAddress& peer) const
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto grant = m_store.grants().uploadGrant(id, now);
    // A wrong slot, name or peer key answers the same as an unknown id.
    if (!grant || grant->slot != slot || grant->name != name || grant->peer != SharedSessions::peerKey(peer)) {
        return std::nullopt;
    }
    // The absolute expiry becomes a deadline relative to now: expiresAt 10000 at now 4000 leaves
    // 6000 ms.
    return Upload{grant->id,
                  grant->name,
                  grant->listingId,
                  grant->memberId,
                  grant->slot,
                  QHostAddress(grant->peer),
                  QDeadlineTimer(std::chrono::milliseconds(grant->expiresAt - now))};
}

void UploadBook::finish(const QString& id)
{
    m_store.grants().removeUploadGrant(id);
}

qsizetype UploadBook::size() const
{
    return m_store.grants().uploadGrantCount(QDateTime::currentMSecsSinceEpoch());
}

QString UploadBook::cleanName(const QString& fileName)
{
    // Keeps only the part after the last '/' or '\\': "C:\\dir\\a b.jpg" gives "a b.jpg", and the
    // loop makes it "a_b.jpg".
    QString base = fileName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    QString out;
    for (const QChar c : base) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                           c == QLatin1Char('-') || c == QLatin1Char('_');
        out += plain ? c : QLatin1Char('_');
    }
    // Leading dots go, so the result is never a hidden name or "..".
    while (out.startsWith(QLatin1Char('.'))) {
        out.remove(0, 1);
    }
    constexpr int MaxLength = 64;
    if (out.size() > MaxLength) {
        const qsizetype dot = out.lastIndexOf(QLatin1Char('.'));
        // An extension survives only if its dot is past index 0 and it spans at most 8 characters
        // with the dot; the stem is then cut so the whole is 64. A 70-character name ending in
        // ".jpeg" keeps 59 characters plus ".jpeg".
        const QString ext = dot > 0 && out.size() - dot <= 8 ? out.mid(dot) : QString();
        out = out.left(MaxLength - ext.size()) + ext;
    }
    // A name left empty, such as "..." or "", becomes "photo.bmp".
    return out.isEmpty() ? QStringLiteral("photo.bmp") : out;
}

} // namespace hq::server
