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

using connection::WireMessage;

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
    static QString code() { return code::Ping.toString(); }
};
// Service: asks for a sign of life.
struct PingRequest
{
    static QString code() { return code::PingRequest.toString(); }
};
// Client, after a reconnection made while a member was logged in.
struct Reconnect
{
    static QString code() { return code::Reconnect.toString(); }
    QString username;
};
struct Login
{
    static QString code() { return code::Login.toString(); }
    QString username;
    QString password;
};
struct RequestPass
{
    static QString code() { return code::RequestPass.toString(); }
    QString username;
};
struct LoginGood
{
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
    static QString code() { return code::LoginBad.toString(); }
};
// Client: the member logs out (username given). Service: the session is over (no fields).
struct Logout
{
    static QString code() { return code::Logout.toString(); }
    std::optional<QString> username;
};
struct Everify
{
    static QString code() { return code::Everify.toString(); }
};
struct EverifyBad
{
    static QString code() { return code::EverifyBad.toString(); }
};
struct EverifyCheck
{
    static QString code() { return code::EverifyCheck.toString(); }
    QString username;
    QString verifyCode;
};
struct RequestEverify
{
    static QString code() { return code::RequestEverify.toString(); }
    QString username;
};

// ---- Main window ---------------------------------------------------------------------------------

struct RefreshList
{
    static QString code() { return code::RefreshList.toString(); }
    QString username;
    QString search;
};
// The count as claimed (0 when it is no number) and the IDs that arrived, which may be fewer or more.
struct ListRefresh
{
    static QString code() { return code::ListRefresh.toString(); }
    int count = 0;
    QStringList listingIds;
};
struct GetListItem
{
    static QString code() { return code::GetListItem.toString(); }
    QString listingId;
    int row = 0; // 1-based; 0 when the field is no number
};
struct PutListItem
{
    static QString code() { return code::PutListItem.toString(); }
    int row = 0;
    QString title;
    QString category;
    QString price;
    QString postedOn;
};
struct GetListDone
{
    static QString code() { return code::GetListDone.toString(); }
    QString username;
    QString search;
};
struct ListRefreshDone
{
    static QString code() { return code::ListRefreshDone.toString(); }
    int count = 0;
};
struct DeleteListing
{
    static QString code() { return code::DeleteListing.toString(); }
    QString listingId;
};
struct ListingRemoved
{
    static QString code() { return code::ListingRemoved.toString(); }
};

// ---- New member wizard ---------------------------------------------------------------------------

struct CallTermsOfUse
{
    static QString code() { return code::CallTermsOfUse.toString(); }
};
struct TermsOfUse
{
    static QString code() { return code::TermsOfUse.toString(); }
    QString text;
};
struct CheckUsername
{
    static QString code() { return code::CheckUsername.toString(); }
    QString username;
};
struct UsernameFree
{
    static QString code() { return code::UsernameFree.toString(); }
};
struct UsernameTaken
{
    static QString code() { return code::UsernameTaken.toString(); }
};
struct DeleteUser
{
    static QString code() { return code::DeleteUser.toString(); }
    QString username;
};

// ---- Profile families (NM_, EP_) -----------------------------------------------------------------

struct LoadCountry
{
    static QString code(ProfileFamily family);
    ProfileFamily family = ProfileFamily::NewMember;
};
struct LoadProvState
{
    static QString code(ProfileFamily family);
    ProfileFamily family = ProfileFamily::NewMember;
    QString country;
};
struct LoadCityTown
{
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
    static QString code(ProfileFamily family, LocationLevel level);
    ProfileFamily family = ProfileFamily::NewMember;
    LocationLevel level = LocationLevel::Country;
    QStringList entries;
};
// Chunk 1 names the member in both families; chunks 2 to 4 name it only in the edit window's, and
// the wizard's are the code alone.
struct LoadUserData
{
    static QString code(ProfileFamily family, int chunk);
    ProfileFamily family = ProfileFamily::NewMember;
    int chunk = 1;
    QString username;
};
// One chunk of a stored profile. Chunk 1: (EP_ only: username), password, first and last name;
// chunk 2: country; chunk 3: province or state; chunk 4: city or town, e-mail, phone, located in.
struct UserData
{
    static QString code(ProfileFamily family, int chunk);
    ProfileFamily family = ProfileFamily::NewMember;
    int chunk = 1;
    MemberProfile profile; // only the chunk's fields are read or written
};
struct EditUser
{
    static QString code(ProfileFamily family);
    ProfileFamily family = ProfileFamily::NewMember;
    MemberProfile profile;
};
struct UserDataUpdated
{
    static QString code(ProfileFamily family);
    ProfileFamily family = ProfileFamily::NewMember;
};

// ---- Listing families (NL_, EL_) -----------------------------------------------------------------

struct LoadCategory
{
    static QString code(ListingFamily family);
    ListingFamily family = ListingFamily::NewListing;
};
struct LoadSubCategory
{
    static QString code(ListingFamily family);
    ListingFamily family = ListingFamily::NewListing;
    QString category;
};
// The wizard's request ends in one empty field; the edit window's does not.
struct LoadSpecifics
{
    static QString code(ListingFamily family);
    ListingFamily family = ListingFamily::NewListing;
    QString category;
    QString subCategory;
};
// A counted list of categories (subCategory false) or sub-categories, read as LocationData's.
struct CategoryData
{
    static QString code(ListingFamily family, bool subCategories);
    ListingFamily family = ListingFamily::NewListing;
    bool subCategories = false;
    QStringList entries;
};
struct SpecificsData
{
    static QString code(ListingFamily family);
    ListingFamily family = ListingFamily::NewListing;
    std::array<QString, SpecificCount> names;
};
struct AddListing
{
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
    static QString code() { return code::StoreDetails.toString(); }
    QString listingId;
    ListingDetails details;
};
struct DetailsStored
{
    static QString code() { return code::DetailsStored.toString(); }
};
struct StoreSpecifics
{
    static QString code() { return code::StoreSpecifics.toString(); }
    QString listingId;
    std::array<QString, SpecificCount> specifics;
};
struct SpecificsStored
{
    static QString code() { return code::SpecificsStored.toString(); }
};
// The id is empty when the wizard has none yet.
struct DeleteNewListing
{
    static QString code() { return code::DeleteNewListing.toString(); }
    QString listingId;
};
struct LoadListing
{
    static QString code(int chunk);
    int chunk = 1;
    QString listingId;
};
// Chunk 1: the category; chunk 2: the sub-category; chunk 3: details and specifics.
struct ListingData
{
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
    static QString code() { return code::EditListing.toString(); }
    QString listingId;
    QString category;
    QString subCategory;
    ListingDetails details;
    std::array<QString, SpecificCount> specifics;
};
struct ListingUpdated
{
    static QString code() { return code::ListingUpdated.toString(); }
};
struct PublishListing
{
    static QString code(PublishFamily family);
    PublishFamily family = PublishFamily::NewListing;
    QString listingId;
};

// ---- Photo families (NL_, CP_) -------------------------------------------------------------------

struct UploadPhoto
{
    static QString code(PhotoFamily family, int slot);
    PhotoFamily family = PhotoFamily::NewListing;
    int slot = 1;
    QString listingId;
    QString fileName;
};
// Ends in one empty field.
struct NoPhoto
{
    static QString code(PhotoFamily family, int slot);
    PhotoFamily family = PhotoFamily::NewListing;
    int slot = 1;
    QString listingId;
};
struct StartUpload
{
    static QString code(PhotoFamily family, int slot);
    PhotoFamily family = PhotoFamily::NewListing;
    int slot = 1;
    QString uploadId;
    QString uploadName;
};
struct UploadDone
{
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
    QString serverAddress;
    QString version;
};
QString encode(const ServiceDocument& document);
// Nothing when the text holds fewer than the two parts.
std::optional<ServiceDocument> decodeServiceDocument(const QString& text);

// ---- Encoding and decoding -----------------------------------------------------------------------

QString encode(const Ping&);
QString encode(const PingRequest&);
QString encode(const Reconnect& m);
QString encode(const Login& m);
QString encode(const RequestPass& m);
QString encode(const LoginGood& m);
QString encode(const LoginBad&);
QString encode(const Logout& m);
QString encode(const Everify&);
QString encode(const EverifyBad&);
QString encode(const EverifyCheck& m);
QString encode(const RequestEverify& m);
QString encode(const RefreshList& m);
QString encode(const ListRefresh& m);
QString encode(const GetListItem& m);
QString encode(const PutListItem& m);
QString encode(const GetListDone& m);
QString encode(const ListRefreshDone& m);
QString encode(const DeleteListing& m);
QString encode(const ListingRemoved&);
QString encode(const CallTermsOfUse&);
QString encode(const TermsOfUse& m);
QString encode(const CheckUsername& m);
QString encode(const UsernameFree&);
QString encode(const UsernameTaken&);
QString encode(const DeleteUser& m);
QString encode(const LoadCountry& m);
QString encode(const LoadProvState& m);
QString encode(const LoadCityTown& m);
QString encode(const LocationData& m);
QString encode(const LoadUserData& m);
QString encode(const UserData& m);
QString encode(const EditUser& m);
QString encode(const UserDataUpdated& m);
QString encode(const LoadCategory& m);
QString encode(const LoadSubCategory& m);
QString encode(const LoadSpecifics& m);
QString encode(const CategoryData& m);
QString encode(const SpecificsData& m);
QString encode(const AddListing& m);
QString encode(const ListingAdded& m);
QString encode(const StoreDetails& m);
QString encode(const DetailsStored&);
QString encode(const StoreSpecifics& m);
QString encode(const SpecificsStored&);
QString encode(const DeleteNewListing& m);
QString encode(const LoadListing& m);
QString encode(const ListingData& m);
QString encode(const EditListing& m);
QString encode(const ListingUpdated&);
QString encode(const PublishListing& m);
QString encode(const UploadPhoto& m);
QString encode(const NoPhoto& m);
QString encode(const StartUpload& m);
QString encode(const UploadDone& m);
QString encode(const PhotoHeader& m);
QString photoTrailer();

std::optional<Ping> decodePing(const WireMessage& m);
std::optional<PingRequest> decodePingRequest(const WireMessage& m);
std::optional<Reconnect> decodeReconnect(const WireMessage& m);
std::optional<Login> decodeLogin(const WireMessage& m);
std::optional<RequestPass> decodeRequestPass(const WireMessage& m);
std::optional<LoginGood> decodeLoginGood(const WireMessage& m);
std::optional<LoginBad> decodeLoginBad(const WireMessage& m);
std::optional<Logout> decodeLogout(const WireMessage& m);
std::optional<Everify> decodeEverify(const WireMessage& m);
std::optional<EverifyBad> decodeEverifyBad(const WireMessage& m);
std::optional<EverifyCheck> decodeEverifyCheck(const WireMessage& m);
std::optional<RequestEverify> decodeRequestEverify(const WireMessage& m);
std::optional<RefreshList> decodeRefreshList(const WireMessage& m);
std::optional<ListRefresh> decodeListRefresh(const WireMessage& m);
std::optional<GetListItem> decodeGetListItem(const WireMessage& m);
std::optional<PutListItem> decodePutListItem(const WireMessage& m);
std::optional<GetListDone> decodeGetListDone(const WireMessage& m);
std::optional<ListRefreshDone> decodeListRefreshDone(const WireMessage& m);
std::optional<DeleteListing> decodeDeleteListing(const WireMessage& m);
std::optional<ListingRemoved> decodeListingRemoved(const WireMessage& m);
std::optional<CallTermsOfUse> decodeCallTermsOfUse(const WireMessage& m);
std::optional<TermsOfUse> decodeTermsOfUse(const WireMessage& m);
std::optional<CheckUsername> decodeCheckUsername(const WireMessage& m);
std::optional<UsernameFree> decodeUsernameFree(const WireMessage& m);
std::optional<UsernameTaken> decodeUsernameTaken(const WireMessage& m);
std::optional<DeleteUser> decodeDeleteUser(const WireMessage& m);
std::optional<LoadCountry> decodeLoadCountry(const WireMessage& m);
std::optional<LoadProvState> decodeLoadProvState(const WireMessage& m);
std::optional<LoadCityTown> decodeLoadCityTown(const WireMessage& m);
std::optional<LocationData> decodeLocationData(const WireMessage& m);
std::optional<LoadUserData> decodeLoadUserData(const WireMessage& m);
std::optional<UserData> decodeUserData(const WireMessage& m);
std::optional<EditUser> decodeEditUser(const WireMessage& m);
std::optional<UserDataUpdated> decodeUserDataUpdated(const WireMessage& m);
std::optional<LoadCategory> decodeLoadCategory(const WireMessage& m);
std::optional<LoadSubCategory> decodeLoadSubCategory(const WireMessage& m);
std::optional<LoadSpecifics> decodeLoadSpecifics(const WireMessage& m);
std::optional<CategoryData> decodeCategoryData(const WireMessage& m);
std::optional<SpecificsData> decodeSpecificsData(const WireMessage& m);
std::optional<AddListing> decodeAddListing(const WireMessage& m);
std::optional<ListingAdded> decodeListingAdded(const WireMessage& m);
std::optional<StoreDetails> decodeStoreDetails(const WireMessage& m);
std::optional<DetailsStored> decodeDetailsStored(const WireMessage& m);
std::optional<StoreSpecifics> decodeStoreSpecifics(const WireMessage& m);
std::optional<SpecificsStored> decodeSpecificsStored(const WireMessage& m);
std::optional<DeleteNewListing> decodeDeleteNewListing(const WireMessage& m);
std::optional<LoadListing> decodeLoadListing(const WireMessage& m);
std::optional<ListingData> decodeListingData(const WireMessage& m);
std::optional<EditListing> decodeEditListing(const WireMessage& m);
std::optional<ListingUpdated> decodeListingUpdated(const WireMessage& m);
std::optional<PublishListing> decodePublishListing(const WireMessage& m);
std::optional<UploadPhoto> decodeUploadPhoto(const WireMessage& m);
std::optional<NoPhoto> decodeNoPhoto(const WireMessage& m);
std::optional<StartUpload> decodeStartUpload(const WireMessage& m);
std::optional<UploadDone> decodeUploadDone(const WireMessage& m);
// The header's fields from the text before the photo data; nothing when it is not a header.
std::optional<PhotoHeader> decodePhotoHeader(const WireMessage& m);
bool isPhotoTrailer(const WireMessage& m);

// A display flag as it arrives: "True"/"False" in any case or a number; anything else is false.
bool readFlag(const QString& text);

} // namespace hq::protocol
