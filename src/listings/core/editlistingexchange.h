#pragma once

#include "connection/unanswered.h"
#include "listings/core/listingfields.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

namespace hq::connection {
class ClientSession;
}

namespace hq::listings {

// What editing one stored listing asks of the service, and its answers, without a window: the
// listing in three chunks beside the category lists, the save, and once the service has stored it,
// publishing it and loading it again. A load or a save lost with its connection is asked again once
// the connection is back, so that the window never waits for an answer that cannot come.
class EditListingExchange final : public QObject
{
    Q_OBJECT

public:
    EditListingExchange(connection::ClientSession& session, QString listingId, QObject* parent = nullptr);

    QString listingId() const { return m_listingId; }
    // The listing as last loaded: each chunk fills its part.
    const ListingRecord& savedListing() const { return m_saved; }
    // A load or a save has been asked and its last answer has not come.
    bool isBusy() const { return m_unanswered->isWaiting(); }

    // The category list and the listing's first chunk; each chunk asks for the next.
    void load();
    void loadSubCategories(const QString& category);
    void loadSpecifics(const QString& category, const QString& subCategory);
    // Stores the listing whole under listingId(). False when one of its typed texts ends in half a
    // marker, which the service refuses without an answer: nothing is sent or kept then. Not
    // connected, it is kept and sent once the connection is back.
    bool save(const ListingRecord& listing);
    // The window has closed: the listing and what was loaded of it are forgotten.
    void forget();

Q_SIGNALS:
    void categoriesLoaded(const QStringList& entries);
    void subCategoriesLoaded(const QStringList& entries);
    void specificsLoaded(const std::array<QString, SpecificCount>& names);
    // The chunks of the listing, each before the next is asked for.
    void categoryLoaded(const QString& category);
    void subCategoryLoaded(const QString& subCategory);
    // The last chunk: savedListing() is whole.
    void listingLoaded();
    // A load lost with its connection starts again from the first chunk.
    void loadRestarted();
    // The service stored the save; the listing is published and loaded again after this.
    void saved();

private:
    void registerHandlers();
    void requestChunk(int chunk);
    void onChunk(const protocol::ListingData& data);
    void onUpdated();

    connection::ClientSession& m_session;
    QString m_listingId;
    ListingRecord m_saved;
    connection::Unanswered* m_unanswered;
};

} // namespace hq::listings
