#include "listings/core/listingfields.h"

#include "connection/wire.h"

#include <algorithm>

namespace hq::listings {

namespace {

constexpr std::array<QLatin1String, PriceMethodCount> MethodWords{
    QLatin1String("Price"), QLatin1String("Each"), QLatin1String("Swap"), QLatin1String("Please Contact")};

} // namespace

QString priceMethodWord(int option)
{
    return option >= 0 && option < PriceMethodCount ? QString(MethodWords[size_t(option)]) : QString();
}

int priceMethodOption(const QString& word)
{
    const auto it = std::find(MethodWords.begin(), MethodWords.end(), word);
    return it == MethodWords.end() ? -1 : int(it - MethodWords.begin());
}

bool readFlag(const QString& text)
{
    const QString word = text.trimmed();
    if (word.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (word.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    bool ok = false;
    const double number = word.toDouble(&ok);
    return ok && number != 0.0;
}

QString wizardFlag(bool on)
{
    return on ? QStringLiteral("-1") : QStringLiteral("0");
}

QString editFlag(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

QString memoToWire(const QString& shown)
{
    QString wire = memoFromWire(shown);
    wire.replace(u'\n', QLatin1String("\r\n"));
    return wire;
}

QString memoFromWire(const QString& wire)
{
    QString shown = wire;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

bool isAmountKey(QChar c)
{
    const char16_t code = c.unicode();
    return (code >= 48 && code <= 57) || code == 46 || code == 8 || code == 9 || code == 12 ||
           (code >= 37 && code <= 40);
}

QStringList addListingFields(const QString& username, const QString& country, const QString& provState,
                             const QString& cityTown, const ListingRecord& listing)
{
    return {username, country, provState, cityTown, listing.category, listing.subCategory};
}

QStringList wizardDetailsFields(const ListingRecord& listing)
{
    return {listing.id,
            listing.title,
            listing.description,
            listing.priceMethod,
            listing.price,
            listing.each,
            memoToWire(listing.memo),
            wizardFlag(listing.displayName),
            wizardFlag(listing.displayPhone),
            wizardFlag(listing.allowEmail)};
}

QStringList wizardSpecificsFields(const ListingRecord& listing)
{
    QStringList fields{listing.id};
    for (const QString& specific : listing.specifics) {
        fields << specific;
    }
    return fields;
}

QStringList editListingFields(const ListingRecord& listing)
{
    QStringList fields{listing.id,    listing.category,    listing.subCategory,
                       listing.title, listing.description, listing.priceMethod,
                       listing.price, listing.each,        memoToWire(listing.memo)};
    for (const QString& specific : listing.specifics) {
        fields << specific;
    }
    fields << editFlag(listing.displayName) << editFlag(listing.allowEmail) << editFlag(listing.displayPhone);
    return fields;
}

void readListingChunk(const connection::WireMessage& message, ListingRecord& into)
{
    into.title = message.field(1);
    into.description = message.field(2);
    into.priceMethod = message.field(3);
    into.price = message.field(4);
    into.each = message.field(5);
    into.memo = memoFromWire(message.field(6));
    for (int i = 0; i < SpecificCount; ++i) {
        into.specifics[size_t(i)] = message.field(7 + i);
    }
    into.displayName = readFlag(message.field(12));
    into.allowEmail = readFlag(message.field(13));
    into.displayPhone = readFlag(message.field(14));
}

bool differsFromSaved(const ListingRecord& saved, const ListingRecord& shown, int option)
{
    if (shown.category != saved.category || shown.subCategory != saved.subCategory || shown.title != saved.title ||
        shown.description != saved.description) {
        return true;
    }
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
