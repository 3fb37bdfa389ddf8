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

class Store;

// The open upload grants, found by their id, kept in the database so that any instance receives a
// photo that another one granted. A new grant for a listing's slot replaces the one before it, a
// member past its bound loses its oldest, and the book as a whole is bounded.
class UploadBook
{
public:
    explicit UploadBook(Store& store);
    void setLimits(int perMember, int total);
    // Returns the new upload's id: random, so that the photo port cannot be fed by guessing. Empty
    // when the book is full.
    QString start(qint64 listingId, qint64 memberId, int slot, const QString& name, const QHostAddress& peer,
                  std::chrono::milliseconds lifetime);
    // The upload that matches everything the photo header states, from the address that started it.
    std::optional<Upload> match(const QString& id, int slot, const QString& name, const QHostAddress& peer) const;
    void finish(const QString& id);
    qsizetype size() const;

    // What the photo connection may call the file: plain characters only, with its extension.
    static QString cleanName(const QString& fileName);

private:
    Store& m_store;
    int m_perMember = 8;
    int m_total = 4096;
};

} // namespace hq::server
