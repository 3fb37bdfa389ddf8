#pragma once

#include "wire.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// Every message the program and the service exchange: its code, and one encode and one decode with
// the fields named. A body is the code, then each field preceded by the separator; an inbound field
// that did not arrive decodes as empty. A decode returns nothing when the body is another message.
namespace hq::protocol {

// Codes as they travel, without the separator that follows them on the wire.
namespace code {
// Connection and account.
inline constexpr QStringView Ping = u"PING";
inline constexpr QStringView PingRequest = u"PING:";
inline constexpr QStringView Reconnect = u"RECONNECT";
inline constexpr QStringView Login = u"LOGIN";
inline constexpr QStringView RequestPass = u"REQUESTPASS";
inline constexpr QStringView LoginGood = u"LOGINGOOD";
inline constexpr QStringView LoginBad = u"LOGINBAD";
inline constexpr QStringView Logout = u"LOGOUT";
inline constexpr QStringView Everify = u"EVERIFY";
inline constexpr QStringView EverifyBad = u"EVERIFYBAD";
inline constexpr QStringView EverifyCheck = u"EVERIFYCHECK";
inline constexpr QStringView RequestEverify = u"REQUESTEVERIFY";
// The main window.
inline constexpr QStringView RefreshList = u"MAIN_REFRESHLIST";
inline constexpr QStringView ListRefresh = u"MAIN_LISTREFRESH";
inline constexpr QStringView GetListItem = u"MAIN_GETLISTITEM";
inline constexpr QStringView PutListItem = u"MAIN_PUTLISTITEM";
inline constexpr QStringView GetListDone = u"MAIN_GETLISTDONE";
inline constexpr QStringView ListRefreshDone = u"MAIN_LISTREFRESHDONE";
inline constexpr QStringView DeleteListing = u"MAIN_DELETELISTING";
inline constexpr QStringView ListingRemoved = u"MAIN_LISTINGREMOVED";
// The new member wizard alone.
inline constexpr QStringView CallTermsOfUse = u"NM_CALLTERMSOFUSE";
inline constexpr QStringView TermsOfUse = u"NM_TERMSOFUSE";
inline constexpr QStringView CheckUsername = u"NM_CHECKUSERNAME";
inline constexpr QStringView UsernameFree = u"NM_USEREXSIST-N";
inline constexpr QStringView UsernameTaken = u"NM_USEREXSIST-Y";
inline constexpr QStringView DeleteUser = u"NM_DELETEUSER";
// The new listing wizard alone.
inline constexpr QStringView AddListing = u"NL_ADDLISTING";
inline constexpr QStringView ListingAdded = u"NL_LISTINGADDED";
inline constexpr QStringView StoreDetails = u"NL_EDITLISTING-1";
inline constexpr QStringView DetailsStored = u"NL_USERDATAUPDATED-1";
inline constexpr QStringView StoreSpecifics = u"NL_EDITLISTING-2";
inline constexpr QStringView SpecificsStored = u"NL_USERDATAUPDATED-2";
inline constexpr QStringView DeleteNewListing = u"NL_DELETELISTING";
// The edit listing window alone.
inline constexpr QStringView EditListing = u"EL_EDITLISTING";
inline constexpr QStringView ListingUpdated = u"EL_LISTINGUPDATED";

// Family prefixes, and the names that follow them.
inline constexpr QStringView NewMemberPrefix = u"NM_";
inline constexpr QStringView EditProfilePrefix = u"EP_";
inline constexpr QStringView NewListingPrefix = u"NL_";
inline constexpr QStringView EditListingPrefix = u"EL_";
inline constexpr QStringView ChangePhotosPrefix = u"CP_";
// Profile families (NM_, EP_).
inline constexpr QStringView LoadCountry = u"LOADCOUNTRY";
inline constexpr QStringView CountryData = u"COUNTRYDATA";
inline constexpr QStringView LoadProvState = u"LOADPROVSTATE";
inline constexpr QStringView ProvStateData = u"PROVSTATEDATA";
inline constexpr QStringView LoadCityTown = u"LOADCITYTOWN";
inline constexpr QStringView CityTownData = u"CITYTOWNDATA";
inline constexpr QStringView LoadUserData = u"LOADUSERDATA-"; // + chunk 1 to 4
inline constexpr QStringView UserData = u"USERDATA-";         // + chunk 1 to 4
inline constexpr QStringView EditUser = u"EDITUSER";
inline constexpr QStringView UserDataUpdated = u"USERDATAUPDATED";
// Listing families (NL_, EL_).
inline constexpr QStringView LoadCategory = u"LOADCATEGORY";
inline constexpr QStringView CategoryData = u"CATEGORYDATA";
inline constexpr QStringView LoadSubCategory = u"LOADSUBCATEGORY";
inline constexpr QStringView SubCategoryData = u"SUBCATEGORYDATA";
inline constexpr QStringView LoadSpecifics = u"LOADSPECIFICS";
inline constexpr QStringView SpecificsData = u"SPECIFICSDATA";
inline constexpr QStringView LoadListing = u"LOADLISTING-";      // EL_ only, + chunk 1 to 3
inline constexpr QStringView ListingData = u"LISTINGDATA-";      // EL_ only, + chunk 1 to 3
inline constexpr QStringView PublishListing = u"PUBLISHLISTING"; // NL_, EL_, CP_
// Photo families (NL_, CP_).
inline constexpr QStringView UploadPhoto = u"UPLOADPHOTO-"; // + slot 1 to 4
inline constexpr QStringView UploadDone = u"-DONE";         // after UPLOADPHOTO-<slot>
inline constexpr QStringView NoPhoto = u"NOPHOTO-";         // + slot 1 to 4
inline constexpr QStringView StartUpload = u"STARTUPLOAD-"; // + slot 1 to 4
// The photo connection's own header and trailer.
inline constexpr QStringView PhotoOpenFile = u"OpenFile";
inline constexpr QStringView PhotoCloseFile = u"CloseFile";
} // namespace code

inline constexpr int ProfileChunkCount = 4;
// A counted list holds at most this many entries.
inline constexpr qsizetype MaxListEntries = 9999;
inline constexpr int ListingChunkCount = 3;
inline constexpr int SpecificCount = 5;
inline constexpr int PhotoSlotCount = 4;

// The two windows that edit a profile speak the same messages under their own prefix.
enum class ProfileFamily
{
    NewMember,   // "NM_": the wizard
    EditProfile, // "EP_": the edit profile window
};
// The two listing windows share the category messages.
enum class ListingFamily
{
    NewListing,  // "NL_"
    EditListing, // "EL_"
};
// The two windows that send photos.
enum class PhotoFamily
{
    NewListing,   // "NL_"
    ChangePhotos, // "CP_"
};
// The three windows that publish a listing.
enum class PublishFamily
{
    NewListing,
    EditListing,
    ChangePhotos,
};

QStringView prefix(ProfileFamily family);
QStringView prefix(ListingFamily family);
QStringView prefix(PhotoFamily family);
QStringView prefix(PublishFamily family);

// A text the member typed, named by the control it is typed into, which has that name in every
// window that sends the message, so that a refusal can point at it.
struct TypedText
{
    QStringView control;
    QString text;
};

// The ten fields of a member profile, in the order they travel in the store message.
struct MemberProfile
{
    QString username;
    QString password;
    QString firstName;
    QString lastName;
    QString country;
    QString provState;
    QString cityTown;
    QString email;
    QString phone;
    QString locatedIn;

    void clear() { *this = MemberProfile{}; }
    bool operator==(const MemberProfile&) const = default;
};

// ---- Connection and account ----------------------------------------------------------------------

// Client: the keep-alive, and the answer to the service's PING:.
struct Ping
{
    static std::optional<Ping> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::Ping.toString(); }
};
// Service: asks for a sign of life.
struct PingRequest
{
    static std::optional<PingRequest> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::PingRequest.toString(); }
};
// Client, after a reconnection made while a member was logged in.
struct Reconnect
{
    static std::optional<Reconnect> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::Reconnect.toString(); }
    QString username;
};
struct Login
{
    static std::optional<Login> decode(const WireMessage& m);
    QString encode() const;
    QList<TypedText> typedTexts() const;
    static QString code() { return code::Login.toString(); }
    QString username;
    QString password;
};
struct RequestPass
{
    static std::optional<RequestPass> decode(const WireMessage& m);
    QString encode() const;
    QList<TypedText> typedTexts() const;
    static QString code() { return code::RequestPass.toString(); }
    QString username;
};
struct LoginGood
{
    static std::optional<LoginGood> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::LoginGood.toString(); }
    QString username;
    QString firstName;
    QString lastName;
    QString cityTown;
    QString provState;
    QString country;
    QString phone;
    QString email;
};
struct LoginBad
{
    static std::optional<LoginBad> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::LoginBad.toString(); }
};
// Client: the member logs out (username given). Service: the session is over (no fields).
struct Logout
{
    static std::optional<Logout> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::Logout.toString(); }
    std::optional<QString> username;
};
struct Everify
{
    static std::optional<Everify> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::Everify.toString(); }
};
struct EverifyBad
{
    static std::optional<EverifyBad> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::EverifyBad.toString(); }
};
struct EverifyCheck
{
    static std::optional<EverifyCheck> decode(const WireMessage& m);
    QString encode() const;
    QList<TypedText> typedTexts() const;
    static QString code() { return code::EverifyCheck.toString(); }
    QString username;
    QString verifyCode;
};
struct RequestEverify
{
    static std::optional<RequestEverify> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::RequestEverify.toString(); }
    QString username;
};

// ---- Main window ---------------------------------------------------------------------------------

struct RefreshList
{
    static std::optional<RefreshList> decode(const WireMessage& m);
    QString encode() const;
    QList<TypedText> typedTexts() const;
    static QString code() { return code::RefreshList.toString(); }
    QString username;
    QString search;
};
// The count as claimed (0 when it is no number) and the IDs that arrived, which may be fewer or more.
struct ListRefresh
{
    static std::optional<ListRefresh> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::ListRefresh.toString(); }
    int count = 0;
    QStringList listingIds;
};
struct GetListItem
{
    static std::optional<GetListItem> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::GetListItem.toString(); }
    QString listingId;
    int row = 0; // 1-based; 0 when the field is no number
};
struct PutListItem
{
    static std::optional<PutListItem> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::PutListItem.toString(); }
    int row = 0;
    QString title;
    QString category;
    QString price;
    QString postedOn;
};
struct GetListDone
{
    static std::optional<GetListDone> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::GetListDone.toString(); }
    QString username;
    QString search;
};
struct ListRefreshDone
{
    static std::optional<ListRefreshDone> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::ListRefreshDone.toString(); }
    int count = 0;
};
struct DeleteListing
{
    static std::optional<DeleteListing> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::DeleteListing.toString(); }
    QString listingId;
};
struct ListingRemoved
{
    static std::optional<ListingRemoved> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::ListingRemoved.toString(); }
};

// ---- New member wizard ---------------------------------------------------------------------------

struct CallTermsOfUse
{
    static std::optional<CallTermsOfUse> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::CallTermsOfUse.toString(); }
};
struct TermsOfUse
{
    static std::optional<TermsOfUse> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::TermsOfUse.toString(); }
    QString text;
};
struct CheckUsername
{
    static std::optional<CheckUsername> decode(const WireMessage& m);
    QString encode() const;
    QList<TypedText> typedTexts() const;
    static QString code() { return code::CheckUsername.toString(); }
    QString username;
};
struct UsernameFree
{
    static std::optional<UsernameFree> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::UsernameFree.toString(); }
};
struct UsernameTaken
{
    static std::optional<UsernameTaken> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::UsernameTaken.toString(); }
};
struct DeleteUser
{
    static std::optional<DeleteUser> decode(const WireMessage& m);
    QString encode() const;
    QList<TypedText> typedTexts() const;
    static QString code() { return code::DeleteUser.toString(); }
    QString username;
};

// ---- Profile families (NM_, EP_) -----------------------------------------------------------------

struct LoadCountry
{
    static std::optional<LoadCountry> decode(const WireMessage& m);
    QString encode() const;
    static QString code(ProfileFamily family);
    ProfileFamily family = ProfileFamily::NewMember;
};
struct LoadProvState
{
    static std::optional<LoadProvState> decode(const WireMessage& m);
    QString encode() const;
    static QString code(ProfileFamily family);
    ProfileFamily family = ProfileFamily::NewMember;
    QString country;
};
struct LoadCityTown
{
    static std::optional<LoadCityTown> decode(const WireMessage& m);
    QString encode() const;
    static QString code(ProfileFamily family);
    ProfileFamily family = ProfileFamily::NewMember;
    QString country;
    QString provState;
};
// A counted list: the count, then the entries. Decoding keeps only entries that arrived, never more
// than the count claims nor than a list holds; a count that is no number or negative is 0.
enum class LocationLevel
{
    Country,
    ProvState,
    CityTown,
};
struct LocationData
{
    static std::optional<LocationData> decode(const WireMessage& m);
    QString encode() const;
    static QString code(ProfileFamily family, LocationLevel level);
    ProfileFamily family = ProfileFamily::NewMember;
    LocationLevel level = LocationLevel::Country;
    QStringList entries;
};
// Chunk 1 names the member in both families; chunks 2 to 4 name it only in the edit window's, and
// the wizard's are the code alone.
struct LoadUserData
{
    static std::optional<LoadUserData> decode(const WireMessage& m);
    QString encode() const;
    static QString code(ProfileFamily family, int chunk);
    ProfileFamily family = ProfileFamily::NewMember;
    int chunk = 1;
    QString username;
};
// One chunk of a stored profile. Chunk 1: (EP_ only: username), password, first and last name;
// chunk 2: country; chunk 3: province or state; chunk 4: city or town, e-mail, phone, located in.
struct UserData
{
    static std::optional<UserData> decode(const WireMessage& m);
    QString encode() const;
    static QString code(ProfileFamily family, int chunk);
    ProfileFamily family = ProfileFamily::NewMember;
    int chunk = 1;
    MemberProfile profile; // only the chunk's fields are read or written
};
struct EditUser
{
    static std::optional<EditUser> decode(const WireMessage& m);
    QString encode() const;
    QList<TypedText> typedTexts() const;
    static QString code(ProfileFamily family);
    ProfileFamily family = ProfileFamily::NewMember;
    MemberProfile profile;
};
struct UserDataUpdated
{
    static std::optional<UserDataUpdated> decode(const WireMessage& m);
    QString encode() const;
    static QString code(ProfileFamily family);
    ProfileFamily family = ProfileFamily::NewMember;
};

// ---- Listing families (NL_, EL_) -----------------------------------------------------------------

struct LoadCategory
{
    static std::optional<LoadCategory> decode(const WireMessage& m);
    QString encode() const;
    static QString code(ListingFamily family);
    ListingFamily family = ListingFamily::NewListing;
};
struct LoadSubCategory
{
    static std::optional<LoadSubCategory> decode(const WireMessage& m);
    QString encode() const;
    static QString code(ListingFamily family);
    ListingFamily family = ListingFamily::NewListing;
    QString category;
};
// The wizard's request ends in one empty field; the edit window's does not.
struct LoadSpecifics
{
    static std::optional<LoadSpecifics> decode(const WireMessage& m);
    QString encode() const;
    static QString code(ListingFamily family);
    ListingFamily family = ListingFamily::NewListing;
    QString category;
    QString subCategory;
};
// A counted list of categories (subCategory false) or sub-categories, read as LocationData's.
struct CategoryData
{
    static std::optional<CategoryData> decode(const WireMessage& m);
    QString encode() const;
    static QString code(ListingFamily family, bool subCategories);
    ListingFamily family = ListingFamily::NewListing;
    bool subCategories = false;
    QStringList entries;
};
struct SpecificsData
{
    static std::optional<SpecificsData> decode(const WireMessage& m);
    QString encode() const;
    static QString code(ListingFamily family);
    ListingFamily family = ListingFamily::NewListing;
    std::array<QString, SpecificCount> names;
};
struct AddListing
{
    static std::optional<AddListing> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::AddListing.toString(); }
    QString username;
    QString country;
    QString provState;
    QString cityTown;
    QString category;
    QString subCategory;
};
struct ListingAdded
{
    static std::optional<ListingAdded> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::ListingAdded.toString(); }
    QString listingId;
};
// A listing's own texts as they travel (the memo's line breaks as CR LF) and its display flags.
struct ListingDetails
{
    QString title;
    QString description;
    QString priceMethod;
    QString price;
    QString each;
    QString memo;
    bool displayName = false;
    bool allowEmail = false;
    bool displayPhone = false;
};
// The wizard's flags travel as "-1" and "0".
struct StoreDetails
{
    static std::optional<StoreDetails> decode(const WireMessage& m);
    QString encode() const;
    QList<TypedText> typedTexts() const;
    static QString code() { return code::StoreDetails.toString(); }
    QString listingId;
    ListingDetails details;
};
struct DetailsStored
{
    static std::optional<DetailsStored> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::DetailsStored.toString(); }
};
struct StoreSpecifics
{
    static std::optional<StoreSpecifics> decode(const WireMessage& m);
    QString encode() const;
    QList<TypedText> typedTexts() const;
    static QString code() { return code::StoreSpecifics.toString(); }
    QString listingId;
    std::array<QString, SpecificCount> specifics;
};
struct SpecificsStored
{
    static std::optional<SpecificsStored> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::SpecificsStored.toString(); }
};
// The id is empty when the wizard has none yet.
struct DeleteNewListing
{
    static std::optional<DeleteNewListing> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::DeleteNewListing.toString(); }
    QString listingId;
};
struct LoadListing
{
    static std::optional<LoadListing> decode(const WireMessage& m);
    QString encode() const;
    static QString code(int chunk);
    int chunk = 1;
    QString listingId;
};
// Chunk 1: the category; chunk 2: the sub-category; chunk 3: details and specifics.
struct ListingData
{
    static std::optional<ListingData> decode(const WireMessage& m);
    QString encode() const;
    static QString code(int chunk);
    int chunk = 1;
    QString category;
    QString subCategory;
    ListingDetails details;
    std::array<QString, SpecificCount> specifics;
};
// The edit window's flags travel as "True" and "False".
struct EditListing
{
    static std::optional<EditListing> decode(const WireMessage& m);
    QString encode() const;
    QList<TypedText> typedTexts() const;
    static QString code() { return code::EditListing.toString(); }
    QString listingId;
    QString category;
    QString subCategory;
    ListingDetails details;
    std::array<QString, SpecificCount> specifics;
};
struct ListingUpdated
{
    static std::optional<ListingUpdated> decode(const WireMessage& m);
    QString encode() const;
    static QString code() { return code::ListingUpdated.toString(); }
};
struct PublishListing
{
    static std::optional<PublishListing> decode(const WireMessage& m);
    QString encode() const;
    static QString code(PublishFamily family);
    PublishFamily family = PublishFamily::NewListing;
    QString listingId;
};

// ---- Photo families (NL_, CP_) -------------------------------------------------------------------

struct UploadPhoto
{
    static std::optional<UploadPhoto> decode(const WireMessage& m);
    QString encode() const;
    static QString code(PhotoFamily family, int slot);
    PhotoFamily family = PhotoFamily::NewListing;
    int slot = 1;
    QString listingId;
    QString fileName;
};
// Ends in one empty field.
struct NoPhoto
{
    static std::optional<NoPhoto> decode(const WireMessage& m);
    QString encode() const;
    static QString code(PhotoFamily family, int slot);
    PhotoFamily family = PhotoFamily::NewListing;
    int slot = 1;
    QString listingId;
};
struct StartUpload
{
    static std::optional<StartUpload> decode(const WireMessage& m);
    QString encode() const;
    static QString code(PhotoFamily family, int slot);
    PhotoFamily family = PhotoFamily::NewListing;
    int slot = 1;
    QString uploadId;
    QString uploadName;
};
struct UploadDone
{
    static std::optional<UploadDone> decode(const WireMessage& m);
    QString encode() const;
    static QString code(PhotoFamily family, int slot);
    PhotoFamily family = PhotoFamily::NewListing;
    int slot = 1;
    QString uploadId;
    QString uploadName;
};

// The photo connection's header: code, upload id, slot digit, upload name, each followed by the
// separator. The trailer is its code and one separator.
struct PhotoHeader
{
    static std::optional<PhotoHeader> decode(const WireMessage& m);
    QString encode() const;
    QString uploadId;
    int slot = 1;
    QString uploadName;
};

// ---- The web host's document ---------------------------------------------------------------------

// What the web host publishes before anything connects: the server's address and the version that
// clients must be, separated by the frame separator.
inline constexpr QStringView ServiceDocumentPath = u"/IntPro.txt";
struct ServiceDocument
{
    // Nothing when the text holds fewer than the two parts.
    static std::optional<ServiceDocument> decode(const QString& text);
    QString encode() const;
    QString serverAddress;
    QString version;
};

// ---- Encoding and decoding -----------------------------------------------------------------------

// The first typed text of a message that ends in half a marker. The service refuses any field that
// does, without an answer; the texts come from the message's own typedTexts(), so that no sender
// can leave one out.
std::optional<TypedText> firstHalfMarkerText(const QList<TypedText>& texts);
template <typename Message> std::optional<TypedText> halfMarkerText(const Message& message)
{
    if constexpr (requires { message.typedTexts(); }) {
        return firstHalfMarkerText(message.typedTexts());
    } else {
        return std::nullopt;
    }
}

// Every message encodes itself; this spells it as the senders do.
template <typename Message> QString encode(const Message& message)
{
    return message.encode();
}

QString photoTrailer();
bool isPhotoTrailer(const WireMessage& m);

// The entries of a counted list message: field 1 is the count, the entries follow it. A count that is
// not a number, or is negative, is 0; entries are taken only from fields that arrived, whatever the
// count claims, and never more than a list holds.
QStringList countedListEntries(const WireMessage& message);

// A display flag as it arrives: "True"/"False" in any case or a number; anything else is false.
bool readFlag(const QString& text);

} // namespace hq::protocol
