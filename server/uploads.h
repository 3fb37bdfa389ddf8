#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QString>

#include <chrono>
#include <optional>

namespace hq::server {

// A photo upload that a main connection started and the photo port has yet to complete.
struct Upload
{
    QString id;
    QString name;
    qint64 listingId = 0;
    qint64 memberId = 0;
    int slot = 0;
    QHostAddress peer;
    QDeadlineTimer expiry;
};

class UploadBook
{
public:
    // Returns the new upload's id: random, so that the photo port cannot be fed by guessing.
    QString start(qint64 listingId, qint64 memberId, int slot, const QString& name, const QHostAddress& peer,
                  std::chrono::milliseconds lifetime);
    // The upload that matches everything the photo header states, from the address that started it.
    std::optional<Upload> match(const QString& id, int slot, const QString& name, const QHostAddress& peer) const;
    void finish(const QString& id);
    void expire();
    qsizetype size() const { return m_uploads.size(); }

    // What the photo connection may call the file: plain characters only, with its extension.
    static QString cleanName(const QString& fileName);

private:
    QHash<QString, Upload> m_uploads;
};

// The same address, whichever way the socket layer wrote it.
bool sameAddress(const QHostAddress& a, const QHostAddress& b);

} // namespace hq::server
