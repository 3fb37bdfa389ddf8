#pragma once

#include "listings/core/addedlistings.h"
#include "listings/core/listingfields.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>

namespace hq::connection {
class ClientSession;
}

namespace hq::photos {
class PhotoSlotAccess;
class PhotoUploadSequence;
} // namespace hq::photos

namespace hq::listings {

// What posting one listing asks of the service, and its answers, without a window: the category
// lists, the listing made at the end of the first step, each step's save, the photos, and at the
// end publishing it, or deleting the half-made listing when it is left before. A save asked on a
// connection that is then lost is asked again once the connection is back. Its answers come through
// the session's AddedListings, so that several exchanges at once each get their own.
class NewListingExchange final : public QObject
{
    Q_OBJECT

public:
    NewListingExchange(connection::ClientSession& session, AddedListings& added, QObject* parent = nullptr);
    ~NewListingExchange() override;

    // The listing made by add(); empty before its answer comes.
    QString listingId() const { return m_listingId; }
    // Goes on with a listing made earlier, whose id was kept (an import row resumed after a restart).
    void resumeListing(const QString& listingId) { m_listingId = listingId; }

    // Starts again: the id is forgotten and the category list asked for.
    void loadCategories();
    // Only the list of the last category asked for is passed on.
    void loadSubCategories(const QString& category);
    void loadSpecifics(const QString& category, const QString& subCategory);

    // Makes the listing from its category, sub-category and the member logged in.
    void add(const ListingRecord& listing);
    // Each stores its part of the listing under listingId(); false when one of its typed texts ends
    // in half a marker, which the service refuses without an answer: nothing is sent then.
    bool storeDetails(const ListingRecord& listing);
    bool storeSpecifics(const ListingRecord& listing);
    // Sends the filled slots' photos; photosFinished() or photoFailed() follows.
    void sendPhotos(photos::PhotoSlotAccess& slots);
    void stopPhotos();
    // Each add and save followed at once by the list request whose answer shows it refused, for a
    // caller that cannot wait without end (the outbox); the wizard waits, as the member can leave.
    void setSettleEachSave(bool settle) { m_settleEachSave = settle; }

    // About ten seconds of photo connection attempts by default; tests use fewer.
    void setPhotoConnectAttempts(int attempts) { m_photoConnectAttempts = attempts; }

    // Deletes the half-made listing; while the connection is away, once it is back.
    void deleteHalfMade();
    // Leaving before the end: the half-made listing goes, or the one whose id is still to come.
    void abandon();
    // Leaving at the end: the listing is shown to everyone.
    void publish();

Q_SIGNALS:
    void categoriesLoaded(const QStringList& entries);
    void subCategoriesLoaded(const QStringList& entries);
    void listingAdded(const QString& listingId);
    void detailsStored();
    void specificsLoaded(const std::array<QString, SpecificCount>& names);
    void specificsStored();
    // The service made no listing (the category is gone, or the member has as many as are allowed).
    void addRefused();
    // The service did not store the details or the specifics (the listing is gone, or they do not fit).
    void storeRefused();
    void photosFinished();
    void photoFailed(int slot);

private:
    friend class AddedListings;

    void registerHandlers();
    void onCategories(const QStringList& entries);
    void onSubCategories(const QStringList& entries);
    void onSpecifics(const std::array<QString, SpecificCount>& names);
    void onListingAdded(const QString& listingId);
    void onStored(AddedListings::Asked kind);
    void onRefused(AddedListings::Asked kind);
    // Sends a save whose answer moves the exchange on, and keeps it to ask again after a reconnection.
    bool sendAwaited(const QString& body, AddedListings::Asked kind, const ListingRecord& listing);
    // The list request after a save, whose answer shows whether the save was refused.
    static QString followUp(const ListingRecord& listing);
    void sendOrKeep(const QString& body);

    connection::ClientSession& m_session;
    AddedListings& m_added;
    QPointer<photos::PhotoUploadSequence> m_upload;
    QString m_listingId;
    // The add request went out and its answer has not come.
    bool m_addAsked = false;
    // Sub-category lists asked for and not yet come; only the last one belongs to the category shown.
    int m_subCategoryRequests = 0;
    // The request whose answer moves the exchange on, asked again when a lost connection is back.
    QString m_unansweredBody;
    QString m_unansweredFollowUp;
    AddedListings::Asked m_unansweredKind = AddedListings::Asked::Add;
    int m_photoConnectAttempts = 0;
    bool m_settleEachSave = false;
};

} // namespace hq::listings
