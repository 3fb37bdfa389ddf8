/*
 * Translates between a listing as the windows hold it and the protocol messages that carry it:
 * price method words by option index, memo line-break conversion, the amount boxes' key filter,
 * and building messages from a ListingRecord. The messages that carry details turn the memo's line
 * breaks into CR LF through wireDetails, and readListingChunk turns them back when a loaded chunk
 * is read. differsFromSaved compares an edited listing with the one last loaded.
 */
#include "listings/core/listingfields.h"

#include <algorithm>

namespace hq::listings {

namespace {

// The array index is the option number, so the order of these words is what priceMethodWord and
// priceMethodOption both rely on.
constexpr std::array<QLatin1String, PriceMethodCount> MethodWords{
    QLatin1String("Price"), QLatin1String("Each"), QLatin1String("Swap"), QLatin1String("Please Contact")};

} // namespace

QString priceMethodWord(int option)
{
    // A negative index, or an index of 4 or more, gives an empty string.
    return option >= 0 && option < PriceMethodCount ? QString(MethodWords[size_t(option)]) : QString();
}

int priceMethodOption(const QString& word)
{
    // The comparison is exact and case-sensitive, so "each" gives -1 while "Each" gives 1.
    const auto it = std::find(MethodWords.begin(), MethodWords.end(), word);
    return it == MethodWords.end() ? -1 : int(it - MethodWords.begin());
}

QString memoToWire(const QString& shown)
{
    // Normalising first keeps an existing CR LF from becoming CR CR LF: "a\r\nb" becomes "a\nb"
    // and then "a\r\nb" again, and a lone CR also ends up as CR LF.
    QString wire = memoFromWire(shown);
    wire.replace(u'\n', QLatin1String("\r\n"));
    return wire;
}

QString memoFromWire(const QString& wire)
{
    QString shown = wire;
    // CR LF is replaced before the lone CRs, so one break does not turn into two.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

bool isAmountKey(QChar c)
{
    // The test compares the UTF-16 code unit, so characters are let through by their code alone,
    // whatever the locale.
    const char16_t code = c.unicode();
    return (code >= 48 && code <= 57) || code == 46 || code == 8 || code == 9 || code == 12 ||
           (code >= 37 && code <= 40);
}

namespace {

protocol::ListingDetails wireDetails(const ListingRecord& listing)
{
    return {listing.title,       listing.description, listing.priceMethod,
            listing.price,       listing.each,        memoToWire(listing.memo),
            listing.displayName, listing.allowEmail,  listing.displayPhone};
}

} // namespace

protocol::AddListing addListingMessage(const protocol::MemberProfile& member, const ListingRecord& listing)
{
    // Only the category and subcategory come from the listing; the other values are the member's
    // profile fields, and no listing id is sent.
    return {member.username, member.country, member.provState, member.cityTown, listing.category, listing.subCategory};
}

protocol::StoreDetails storeDetailsMessage(const ListingRecord& listing)
{
    return {listing.id, wireDetails(listing)};
}

protocol::StoreSpecifics storeSpecificsMessage(const ListingRecord& listing)
{
    return {listing.id, listing.specifics};
}

protocol::EditListing editListingMessage(const ListingRecord& listing)
{
    return {listing.id, listing.category, listing.subCategory, wireDetails(listing), listing.specifics};
}

void readListingChunk(const protocol::ListingData& chunk, ListingRecord& into)
{
    const protocol::ListingDetails& d = chunk.details;
    into.title = d.title;
    into.description = d.description;
    into.priceMethod = d.priceMethod;
    into.price = d.price;
    into.each = d.each;
    into.memo = memoFromWire(d.memo);
    into.specifics = chunk.specifics;
    into.displayName = d.displayName;
    into.allowEmail = d.allowEmail;
    into.displayPhone = d.displayPhone;
}

bool differsFromSaved(const ListingRecord& saved, const ListingRecord& shown, int option)
{
    if (shown.category != saved.category || shown.subCategory != saved.subCategory || shown.title != saved.title ||
        shown.description != saved.description) {
        return true;
    }
    // A saved price-method word that is not in the list gives -1, and then the selected option is
    // not compared at all; the stored priceMethod text is never compared directly.
    const int savedOption = priceMethodOption(saved.priceMethod);
    if (savedOption >= 0 && savedOption != option) {
        return true;
    }
    if (shown.price != saved.price || shown.each != saved.each || shown.memo != saved.memo ||
        shown.specifics != saved.specifics) {
        return true;
    }
    return shown.displayName != saved.displayName || shown.displayPhone != saved.displayPhone ||
           shown.allowEmail != saved.allowEmail;
}

} // namespace hq::listings
