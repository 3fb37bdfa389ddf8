// The main window's messages: the list of My Listings and deleting a listing.
#include "messagefields.h"
#include "protocol.h"

namespace hq::protocol {

using namespace fields;

QString RefreshList::encode() const
{
    // Both fields always travel, an empty search included, as code, separator, username,
    // separator, search.
    return request(code::RefreshList, {username, search});
}

QString ListRefresh::encode() const
{
    // The count is sent as given rather than derived from listingIds, unlike countedReply, so the
    // two can disagree.
    return reply(code::ListRefresh, QStringList{QString::number(count)} + listingIds);
}

QString GetListItem::encode() const
{
    // The row travels as a decimal number, which decode reads back with numberField.
    return request(code::GetListItem, {listingId, QString::number(row)});
}

QString PutListItem::encode() const
{
    return reply(code::PutListItem, {QString::number(row), title, category, price, postedOn});
}

QString GetListDone::encode() const
{
    return request(code::GetListDone, {username, search});
}

QString ListRefreshDone::encode() const
{
    return reply(code::ListRefreshDone, {QString::number(count)});
}

QString DeleteListing::encode() const
{
    return request(code::DeleteListing, {listingId});
}

QString ListingRemoved::encode() const
{
    // A reply with no fields is the code alone, with no separator after it.
    return reply(code::ListingRemoved);
}

std::optional<RefreshList> RefreshList::decode(const WireMessage& m)
{
    // Missing fields decode as empty strings, so a bare code still yields a RefreshList.
    return is(m, code::RefreshList) ? std::optional<RefreshList>(RefreshList{m.field(1), m.field(2)}) : std::nullopt;
}

std::optional<ListRefresh> ListRefresh::decode(const WireMessage& m)
{
    if (!is(m, code::ListRefresh)) {
        return std::nullopt;
    }
    // Every field after the count becomes an ID. Nothing caps them at MaxListEntries or cuts them
    // at the count, unlike countedListEntries.
    return ListRefresh{numberField(m.field(1)), m.all().mid(2)};
}

std::optional<GetListItem> GetListItem::decode(const WireMessage& m)
{
    return is(m, code::GetListItem) ? std::optional<GetListItem>(GetListItem{m.field(1), numberField(m.field(2))})
                                    : std::nullopt;
}

std::optional<PutListItem> PutListItem::decode(const WireMessage& m)
{
    if (!is(m, code::PutListItem)) {
        return std::nullopt;
    }
    // Field 1 is the row; fields 2 to 5 follow the order PutListItem::encode writes them.
    return PutListItem{numberField(m.field(1)), m.field(2), m.field(3), m.field(4), m.field(5)};
}

std::optional<GetListDone> GetListDone::decode(const WireMessage& m)
{
    return is(m, code::GetListDone) ? std::optional<GetListDone>(GetListDone{m.field(1), m.field(2)}) : std::nullopt;
}

std::optional<ListRefreshDone> ListRefreshDone::decode(const WireMessage& m)
{
    return is(m, code::ListRefreshDone) ? std::optional<ListRefreshDone>(ListRefreshDone{numberField(m.field(1))})
                                        : std::nullopt;
}

std::optional<DeleteListing> DeleteListing::decode(const WireMessage& m)
{
    return is(m, code::DeleteListing) ? std::optional<DeleteListing>(DeleteListing{m.field(1)}) : std::nullopt;
}

std::optional<ListingRemoved> ListingRemoved::decode(const WireMessage& m)
{
    // Any fields after the code are ignored.
    return is(m, code::ListingRemoved) ? std::optional<ListingRemoved>(ListingRemoved{}) : std::nullopt;
}

QList<TypedText> RefreshList::typedTexts() const
{
    // Only the search is checked for a half marker; the username is not listed.
    return {{u"txtSearch", search}};
}

} // namespace hq::protocol
