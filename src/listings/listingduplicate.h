#pragma once

#include "listings/core/listingdraft.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace hq::connection {
class ClientSession;
}

namespace hq::listings {

// Loads one of the member's listings with the edit window's three load requests, to start a new
// listing from it. The service answers them in order; a listing that does not come within the
// bound is reported as failed.
class ListingDuplicate final : public QObject
{
    Q_OBJECT

public:
    ListingDuplicate(connection::ClientSession& session, QString listingId, QObject* parent = nullptr);
    ~ListingDuplicate() override;

    // Sends the requests; exactly one of loaded or failed follows, unless the object goes first.
    void start(std::function<void(const ListingDraft&)> loaded, std::function<void()> failed);

    static constexpr int WaitMs = 15000;

private:
    void finish(bool ok);

    connection::ClientSession& m_session;
    QString m_listingId;
    std::unique_ptr<ListingDraft> m_draft;
    std::function<void(const ListingDraft&)> m_loaded;
    std::function<void()> m_failed;
    QTimer m_bound;
    int m_next = 1;
};

} // namespace hq::listings
