#include "uploads.h"

#include "secretbox.h"

namespace hq::server {

bool sameAddress(const QHostAddress& a, const QHostAddress& b)
{
    return a.isEqual(b, QHostAddress::TolerantConversion);
}

QString UploadBook::start(qint64 listingId, qint64 memberId, int slot, const QString& name, const QHostAddress& peer,
                          std::chrono::milliseconds lifetime)
{
    constexpr int MaxOpenUploads = 4096;
    if (m_uploads.size() >= MaxOpenUploads) {
        expire();
    }
    QString id;
    do {
        id = SecretBox::randomToken(8);
    } while (m_uploads.contains(id));
    m_uploads.insert(id, Upload{id, name, listingId, memberId, slot, peer, QDeadlineTimer(lifetime)});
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
    m_uploads.remove(id);
}

void UploadBook::expire()
{
    m_uploads.removeIf([](const auto& it) { return it.value().expiry.hasExpired(); });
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
