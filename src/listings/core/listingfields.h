#pragma once

#include "protocol/protocol.h"

#include <QString>
#include <QStringList>

#include <array>

namespace hq::listings {

inline constexpr int SpecificCount = protocol::SpecificCount;
inline constexpr int PriceMethodCount = 4;

inline constexpr int TitleMaxLength = 225;
inline constexpr int DescriptionMaxLength = 225;
inline constexpr int AmountMaxLength = 25;
inline constexpr int SpecificMaxLength = 50;

// The fields of one listing as the windows show them; the memo keeps its line breaks as "\n".
struct ListingRecord
{
    QString id;
    QString category;
    QString subCategory;
    QString title;
    QString description;
    QString priceMethod;
    QString price;
    QString each;
    QString memo;
    std::array<QString, SpecificCount> specifics;
    bool displayName = false;
    bool allowEmail = false;
    bool displayPhone = false;

    void clear() { *this = ListingRecord{}; }
};

// "Price", "Each", "Swap", "Please Contact" by option index; empty for any other index.
QString priceMethodWord(int option);
// The option of a word, compared exactly; -1 for any other word.
int priceMethodOption(const QString& word);

// A display flag as the server sends it: "True"/"False" in any case or a number; anything else is false.
using protocol::readFlag;

// Memo line breaks travel as CR LF and show as line breaks.
QString memoToWire(const QString& shown);
QString memoFromWire(const QString& wire);

// Characters the amount boxes let through.
bool isAmountKey(QChar c);

// The messages that carry a listing, and the third chunk of a loaded listing read into one.
protocol::AddListing addListingMessage(const protocol::MemberProfile& member, const ListingRecord& listing);
protocol::StoreDetails storeDetailsMessage(const ListingRecord& listing);
protocol::StoreSpecifics storeSpecificsMessage(const ListingRecord& listing);
protocol::EditListing editListingMessage(const ListingRecord& listing);
void readListingChunk(const protocol::ListingData& chunk, ListingRecord& into);

// What the edit window compares with the listing as last loaded; option is the selected price method.
bool differsFromSaved(const ListingRecord& saved, const ListingRecord& shown, int option);

} // namespace hq::listings
