#include "uploads.h"

#include "secretbox.h"

namespace hq::server {

bool sameAddress(const QHostAddress& a, const QHostAddress& b)
{
    return a.isEqual(b, QHostAddress::TolerantConversion);
}

void UploadBook::setLimits(int perMember, int total)
{
    m_perMember = std::max(1, perMember);
    m_total = std::max(1, total);
}

QString UploadBook::start(qint64 listingId, qint64 memberId, int slot, const QString& name, const QHostAddress& peer,
                          std::chrono::milliseconds lifetime)
{
    expire();
    if (const auto it = m_bySlot.constFind({listingId, slot}); it != m_bySlot.cend()) {
        remove(*it);
    }
    if (const auto it = m_byMember.constFind(memberId); it != m_byMember.cend() && it->size() >= size_t(m_perMember)) {
        remove(it->front());
    }
    if (m_uploads.size() >= m_total) {
        return {};
    }
    QString id;
    do {
        id = SecretBox::randomToken(8);
    } while (m_uploads.contains(id));
    const QDeadlineTimer expiry(lifetime);
    m_uploads.insert(id, Upload{id, name, listingId, memberId, slot, peer, expiry});
    m_bySlot.insert({listingId, slot}, id);
    m_byMember[memberId].push_back(id);
    m_byExpiry.emplace_back(expiry, id);
    // Replaced grants leave their entry behind; the list is made afresh before it outgrows the book.
    if (m_byExpiry.size() > 2 * size_t(m_uploads.size()) + 64) {
        std::deque<std::pair<QDeadlineTimer, QString>> kept;
        for (const auto& entry : m_byExpiry) {
            const auto it = m_uploads.constFind(entry.second);
            if (it != m_uploads.cend() && it->expiry == entry.first) {
                kept.push_back(entry);
            }
        }
        m_byExpiry.swap(kept);
    }
    return id;
}

std::optional<Upload> UploadBook::match(const QString& id, int slot, const QString& name,
                                        const QHostAddress& peer) const
{
    const auto it = m_uploads.constFind(id);
    if (it == m_uploads.cend() || it->slot != slot || it->name != name || it->expiry.hasExpired() ||
        !sameAddress(it->peer, peer)) {
        return std::nullopt;
    }
    return *it;
}

void UploadBook::finish(const QString& id)
{
    remove(id);
}

void UploadBook::remove(const QString& id)
{
    const auto it = m_uploads.constFind(id);
    if (it == m_uploads.cend()) {
        return;
    }
    const std::pair<qint64, int> slot{it->listingId, it->slot};
    if (m_bySlot.value(slot) == id) {
        m_bySlot.remove(slot);
    }
    const auto member = m_byMember.find(it->memberId);
    if (member != m_byMember.end()) {
        std::erase(*member, id);
        if (member->empty()) {
            m_byMember.erase(member);
        }
    }
    m_uploads.erase(it);
}

// Grants are made with one lifetime, so the oldest expire first: only the expired ones are visited.
void UploadBook::expire()
{
    while (!m_byExpiry.empty() && m_byExpiry.front().first.hasExpired()) {
        const auto [expiry, id] = m_byExpiry.front();
        m_byExpiry.pop_front();
        const auto it = m_uploads.constFind(id);
        if (it != m_uploads.cend() && it->expiry == expiry) {
            remove(id);
        }
    }
}

QString UploadBook::cleanName(const QString& fileName)
{
    QString base = fileName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    QString out;
    for (const QChar c : base) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                           c == QLatin1Char('-') || c == QLatin1Char('_');
        out += plain ? c : QLatin1Char('_');
    }
    while (out.startsWith(QLatin1Char('.'))) {
        out.remove(0, 1);
    }
    constexpr int MaxLength = 64;
    if (out.size() > MaxLength) {
        const qsizetype dot = out.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot > 0 && out.size() - dot <= 8 ? out.mid(dot) : QString();
        out = out.left(MaxLength - ext.size()) + ext;
    }
    return out.isEmpty() ? QStringLiteral("photo.bmp") : out;
}

} // namespace hq::server
