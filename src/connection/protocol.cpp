/*
 * Turns each message struct into the text body of a wire message and back. encode functions build
 * bodies with request or reply. decode functions return nullopt unless the message's code matches,
 * then read fields by position, with field 1 the first after the code. Family messages share one
 * name under two or three prefixes, and some append a one-digit chunk or slot number; their codes
 * are built by the static code functions and recognised by familyOf, numberedOf and numberAfter.
 * Counted lists carry their length first and are capped at MaxListEntries both when written and
 * when read.
 */
#include "protocol.h"

#include <algorithm>

namespace hq::protocol {

namespace {

using connection::FieldSeparator;

// A client request: the code always carries its separator, so one without fields ends in it.
QString request(QStringView code, std::initializer_list<QStringView> fields = {})
{
    // For a code C and fields a, b the body is C, separator, a, separator, b; for C with no fields
    // it is C followed by one separator.
    QString body = code.toString();
    body += FieldSeparator;
    // Separators go only between fields, since the code's own separator already stands before the
    // first.
    bool first = true;
    for (const QStringView field : fields) {
        if (!first) {
            body += FieldSeparator;
        }
        first = false;
        body += field;
    }
    return body;
}

// A service reply: each field preceded by the separator, nothing after a code without fields.
QString reply(QStringView code, const QStringList& fields = {})
{
    // One separator per field plus the code and field lengths: a 5-character code with fields "ab"
    // and "c" reserves 5 + 2 + 3 = 10, so the body is built without reallocating.
    qsizetype size = code.size() + fields.size();
    for (const QString& field : fields) {
        size += field.size();
    }
    QString body;
    body.reserve(size);
    body += code;
    for (const QString& field : fields) {
        body += FieldSeparator;
        body += field;
    }
    return body;
}

QString countedReply(QStringView code, const QStringList& entries)
{
    // The count written is the number kept, so it never claims more entries than follow: 10500
    // entries go as count 9999 and 9999 entries.
    const QStringList kept = entries.mid(0, MaxListEntries);
    return reply(code, QStringList{QString::number(kept.size())} + kept);
}

QString join(QStringView a, QStringView b)
{
    QString joined = a.toString();
    joined += b;
    return joined;
}

QString numbered(QStringView familyPrefix, QStringView name, int number)
{
    // Prefix, name and number run together without separators: prefix P, name N and 3 give "PN3".
    return join(familyPrefix, name) + QString::number(number);
}

// The number a code ends in after its prefix and name ("EP_USERDATA-3" -> 3), within 1..last.
std::optional<int> numberAfter(const QString& code, QStringView head, int last)
{
    // The code must be the head plus exactly one character, so only the numbers 1 to 9 can match
    // whatever last is: with last 4, "H3" gives 3, "H5" and "H12" give nothing.
    if (!code.startsWith(head) || code.size() != head.size() + 1) {
        return std::nullopt;
    }
    // An ASCII digit only: another digit would be read as one but is not the code that was sent.
    const char16_t digit = code.back().unicode();
    // A character that is not an ASCII digit becomes 0, which the range check then rejects.
    const int n = digit >= u'0' && digit <= u'9' ? digit - u'0' : 0;
    return n >= 1 && n <= last ? std::optional<int>(n) : std::nullopt;
}

int numberField(const QString& text)
{
    bool ok = false;
    // A field that is not a whole number reads as 0 rather than failing the decode.
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

QString wizardFlag(bool on)
{
    // The wizard messages spell flags as "-1" and "0", the edit messages (editFlag) as "True" and
    // "False"; readFlag accepts both.
    return on ? QStringLiteral("-1") : QStringLiteral("0");
}

QString editFlag(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

template <typename Family>
std::optional<Family> familyOf(const QString& code, QStringView name, std::initializer_list<Family> families)
{
    for (const Family family : families) {
        // The code must be exactly prefix plus name; the families are tried in list order and the
        // first match wins.
        if (code.size() == prefix(family).size() + name.size() && code.startsWith(prefix(family)) &&
            QStringView(code).sliced(prefix(family).size()) == name) {
            return family;
        }
    }
    return std::nullopt;
}

// These lists give familyOf and numberedOf the families each message name may appear under.
constexpr std::initializer_list<ProfileFamily> ProfileFamilies{ProfileFamily::NewMember, ProfileFamily::EditProfile};
constexpr std::initializer_list<ListingFamily> ListingFamilies{ListingFamily::NewListing, ListingFamily::EditListing};
constexpr std::initializer_list<PhotoFamily> PhotoFamilies{PhotoFamily::NewListing, PhotoFamily::ChangePhotos};

// The family and number of a numbered family code such as "CP_STARTUPLOAD-2" or "NL_UPLOADPHOTO-1-DONE".
template <typename Family>
std::optional<std::pair<Family, int>> numberedOf(const QString& code, QStringView name, int last,
                                                 std::initializer_list<Family> families, QStringView tail = {})
{
    // An empty tail matches every code; for the upload-done code the tail is stripped first and
    // the rest must be an UploadPhoto code with its slot number.
    if (!code.endsWith(tail)) {
        return std::nullopt;
    }
    const QString head = code.first(code.size() - tail.size());
    for (const Family family : families) {
        if (const auto n = numberAfter(head, join(prefix(family), name), last)) {
            return std::pair{family, *n};
        }
    }
    return std::nullopt;
}

bool is(const WireMessage& m, QStringView code)
{
    // Exact, case-sensitive comparison of the whole code.
    return m.code() == code;
}

QStringView locationName(LocationLevel level, bool request)
{
    switch (level) {
    case LocationLevel::Country:
        return request ? code::LoadCountry : code::CountryData;
    case LocationLevel::ProvState:
        return request ? code::LoadProvState : code::ProvStateData;
    case LocationLevel::CityTown:
        return request ? code::LoadCityTown : code::CityTownData;
    }
    return {};
}

QStringList detailsFields(const ListingDetails& d)
{
    // readDetails reads these six fields back in this same order, so the two must change together.
    return {d.title, d.description, d.priceMethod, d.price, d.each, d.memo};
}

void readDetails(const WireMessage& m, qsizetype first, ListingDetails& d)
{
    d.title = m.field(first);
    d.description = m.field(first + 1);
    d.priceMethod = m.field(first + 2);
    d.price = m.field(first + 3);
    d.each = m.field(first + 4);
    d.memo = m.field(first + 5);
}

void readSpecifics(const WireMessage& m, qsizetype first, std::array<QString, SpecificCount>& into)
{
    // Reads SpecificCount consecutive fields starting at first, in array order, which
    // specificsFields writes in the same order.
    for (int i = 0; i < SpecificCount; ++i) {
        into[size_t(i)] = m.field(first + i);
    }
}

QStringList specificsFields(const std::array<QString, SpecificCount>& specifics)
{
    return QStringList(specifics.begin(), specifics.end());
}

// The same layout as request, for field lists built at run time; an empty list also leaves the
// body ending in the separator.
QString requestFrom(QStringView code, const QStringList& fields)
{
    QString body = code.toString();
    body += FieldSeparator;
    body += fields.join(FieldSeparator);
    return body;
}

} // namespace

QStringView prefix(ProfileFamily family)
{
    // Any family other than NewMember takes the edit-profile prefix.
    return family == ProfileFamily::NewMember ? code::NewMemberPrefix : code::EditProfilePrefix;
}

QStringView prefix(ListingFamily family)
{
    return family == ListingFamily::NewListing ? code::NewListingPrefix : code::EditListingPrefix;
}

QStringView prefix(PhotoFamily family)
{
    return family == PhotoFamily::NewListing ? code::NewListingPrefix : code::ChangePhotosPrefix;
}

QStringView prefix(PublishFamily family)
{
    switch (family) {
    case PublishFamily::NewListing:
        return code::NewListingPrefix;
    case PublishFamily::EditListing:
        return code::EditListingPrefix;
    case PublishFamily::ChangePhotos:
        return code::ChangePhotosPrefix;
    }
    return {};
}

QStringList countedListEntries(const WireMessage& message)
{
    bool ok = false;
    // The count is trimmed before parsing: a count of "12" with 3 entries arrived gives fieldCount
    // 4, arrived 3 and 3 entries; "-4" or "x" gives none; 20000 is held to 9999.
    const qlonglong claimed = message.field(1).trimmed().toLongLong(&ok);
    const qsizetype arrived = std::max<qsizetype>(message.fieldCount() - 1, 0);
    const qsizetype count = ok && claimed > 0 ? qsizetype(std::min<qlonglong>(claimed, MaxListEntries)) : 0;
    // all() from position 2 starts at the field after the count.
    return message.all().mid(2, std::min(count, arrived));
}

bool readFlag(const QString& text)
{
    const QString word = text.trimmed();
    // Either word in any case first, otherwise a number whose non-zero value means true: "-1" and
    // "2" are true, while "0", "yes" and "" are false.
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

QString encode(const ServiceDocument& document)
{
    // decodeServiceDocument splits on the same separator.
    return document.serverAddress + QLatin1String(connection::FrameSeparator) + document.version;
}

std::optional<ServiceDocument> decodeServiceDocument(const QString& text)
{
    // Fields beyond the second are ignored; a text without the separator, including an empty one,
    // yields one part and no document.
    const QStringList parts = text.split(QLatin1String(connection::FrameSeparator));
    if (parts.size() < 2) {
        return std::nullopt;
    }
    return ServiceDocument{parts.at(0), parts.at(1)};
}

// ---- Codes of the family messages ----------------------------------------------------------------

QString LoadCountry::code(ProfileFamily family)
{
    // Prefix plus name, so the same name serves the new-member and edit-profile families.
    return join(prefix(family), code::LoadCountry);
}
QString LoadProvState::code(ProfileFamily family)
{
    return join(prefix(family), code::LoadProvState);
}
QString LoadCityTown::code(ProfileFamily family)
{
    return join(prefix(family), code::LoadCityTown);
}
QString LocationData::code(ProfileFamily family, LocationLevel level)
{
    return join(prefix(family), locationName(level, false));
}
QString LoadUserData::code(ProfileFamily family, int chunk)
{
    // The chunk number follows the name, so decodeLoadUserData recognises only chunks 1 to 9
    // within ProfileChunkCount.
    return numbered(prefix(family), code::LoadUserData, chunk);
}
QString UserData::code(ProfileFamily family, int chunk)
{
    return numbered(prefix(family), code::UserData, chunk);
}
QString EditUser::code(ProfileFamily family)
{
    return join(prefix(family), code::EditUser);
}
QString UserDataUpdated::code(ProfileFamily family)
{
    return join(prefix(family), code::UserDataUpdated);
}
QString LoadCategory::code(ListingFamily family)
{
    return join(prefix(family), code::LoadCategory);
}
QString LoadSubCategory::code(ListingFamily family)
{
    return join(prefix(family), code::LoadSubCategory);
}
QString LoadSpecifics::code(ListingFamily family)
{
    return join(prefix(family), code::LoadSpecifics);
}
QString CategoryData::code(ListingFamily family, bool subCategories)
{
    // Sub-category lists use their own name under the same family prefix, and decodeCategoryData
    // tells the two apart by that name.
    return join(prefix(family), subCategories ? code::SubCategoryData : code::CategoryData);
}
QString SpecificsData::code(ListingFamily family)
{
    return join(prefix(family), code::SpecificsData);
}
QString LoadListing::code(int chunk)
{
    // Listing chunks exist only under the edit-listing prefix, which is why decodeLoadListing and
    // decodeListingData use numberAfter directly.
    return numbered(code::EditListingPrefix, code::LoadListing, chunk);
}
QString ListingData::code(int chunk)
{
    return numbered(code::EditListingPrefix, code::ListingData, chunk);
}
QString PublishListing::code(PublishFamily family)
{
    return join(prefix(family), code::PublishListing);
}
QString UploadPhoto::code(PhotoFamily family, int slot)
{
    return numbered(prefix(family), code::UploadPhoto, slot);
}
QString NoPhoto::code(PhotoFamily family, int slot)
{
    return numbered(prefix(family), code::NoPhoto, slot);
}
QString StartUpload::code(PhotoFamily family, int slot)
{
    return numbered(prefix(family), code::StartUpload, slot);
}
QString UploadDone::code(PhotoFamily family, int slot)
{
    // The UploadPhoto code of the same slot with the UploadDone name appended; decodeUploadDone
    // strips that name as the tail.
    return join(numbered(prefix(family), code::UploadPhoto, slot), code::UploadDone);
}

// ---- Connection and account ----------------------------------------------------------------------

QString encode(const Ping&)
{
    return request(code::Ping);
}
QString encode(const PingRequest&)
{
    // A reply with no fields is the bare code, without the separator that a request like Ping
    // carries.
    return reply(code::PingRequest);
}
QString encode(const Reconnect& m)
{
    return request(code::Reconnect, {m.username});
}
QString encode(const Login& m)
{
    return request(code::Login, {m.username, m.password});
}
QString encode(const RequestPass& m)
{
    return request(code::RequestPass, {m.username});
}
QString encode(const LoginGood& m)
{
    return reply(code::LoginGood,
                 {m.username, m.firstName, m.lastName, m.cityTown, m.provState, m.country, m.phone, m.email});
}
QString encode(const LoginBad&)
{
    return reply(code::LoginBad);
}
QString encode(const Logout& m)
{
    // With a username it is a request carrying it; without one it is the bare reply code.
    return m.username ? request(code::Logout, {*m.username}) : reply(code::Logout);
}
QString encode(const Everify&)
{
    return reply(code::Everify);
}
QString encode(const EverifyBad&)
{
    return reply(code::EverifyBad);
}
QString encode(const EverifyCheck& m)
{
    return request(code::EverifyCheck, {m.username, m.verifyCode});
}
QString encode(const RequestEverify& m)
{
    return request(code::RequestEverify, {m.username});
}

std::optional<Ping> decodePing(const WireMessage& m)
{
    // Messages without fields are recognised by their code alone.
    return is(m, code::Ping) ? std::optional<Ping>(Ping{}) : std::nullopt;
}
std::optional<PingRequest> decodePingRequest(const WireMessage& m)
{
    return is(m, code::PingRequest) ? std::optional<PingRequest>(PingRequest{}) : std::nullopt;
}
std::optional<Reconnect> decodeReconnect(const WireMessage& m)
{
    return is(m, code::Reconnect) ? std::optional<Reconnect>(Reconnect{m.field(1)}) : std::nullopt;
}
std::optional<Login> decodeLogin(const WireMessage& m)
{
    return is(m, code::Login) ? std::optional<Login>(Login{m.field(1), m.field(2)}) : std::nullopt;
}
std::optional<RequestPass> decodeRequestPass(const WireMessage& m)
{
    return is(m, code::RequestPass) ? std::optional<RequestPass>(RequestPass{m.field(1)}) : std::nullopt;
}
std::optional<LoginGood> decodeLoginGood(const WireMessage& m)
{
    if (!is(m, code::LoginGood)) {
        return std::nullopt;
    }
    // Fields 1 to 8 in the order encode writes them.
    return LoginGood{m.field(1), m.field(2), m.field(3), m.field(4), m.field(5), m.field(6), m.field(7), m.field(8)};
}
std::optional<LoginBad> decodeLoginBad(const WireMessage& m)
{
    return is(m, code::LoginBad) ? std::optional<LoginBad>(LoginBad{}) : std::nullopt;
}
std::optional<Logout> decodeLogout(const WireMessage& m)
{
    if (!is(m, code::Logout)) {
        return std::nullopt;
    }
    // Any field after the code, even an empty one, makes this the request form carrying a
    // username; the bare code decodes with no username.
    return Logout{m.fieldCount() > 0 ? std::optional<QString>(m.field(1)) : std::nullopt};
}
std::optional<Everify> decodeEverify(const WireMessage& m)
{
    return is(m, code::Everify) ? std::optional<Everify>(Everify{}) : std::nullopt;
}
std::optional<EverifyBad> decodeEverifyBad(const WireMessage& m)
{
    return is(m, code::EverifyBad) ? std::optional<EverifyBad>(EverifyBad{}) : std::nullopt;
}
std::optional<EverifyCheck> decodeEverifyCheck(const WireMessage& m)
{
    return is(m, code::EverifyCheck) ? std::optional<EverifyCheck>(EverifyCheck{m.field(1), m.field(2)}) : std::nullopt;
}
std::optional<RequestEverify> decodeRequestEverify(const WireMessage& m)
{
    return is(m, code::RequestEverify) ? std::optional<RequestEverify>(RequestEverify{m.field(1)}) : std::nullopt;
}

// ---- Main window ---------------------------------------------------------------------------------

QString encode(const RefreshList& m)
{
    return request(code::RefreshList, {m.username, m.search});
}
QString encode(const ListRefresh& m)
{
    // The count goes as given and the ids follow; decodeListRefresh takes every field after the
    // count as an id, whatever the count says.
    return reply(code::ListRefresh, QStringList{QString::number(m.count)} + m.listingIds);
}
QString encode(const GetListItem& m)
{
    return request(code::GetListItem, {m.listingId, QString::number(m.row)});
}
QString encode(const PutListItem& m)
{
    // The row leads so the reply can be matched with the GetListItem that asked for it.
    return reply(code::PutListItem, {QString::number(m.row), m.title, m.category, m.price, m.postedOn});
}
QString encode(const GetListDone& m)
{
    return request(code::GetListDone, {m.username, m.search});
}
QString encode(const ListRefreshDone& m)
{
    return reply(code::ListRefreshDone, {QString::number(m.count)});
}
QString encode(const DeleteListing& m)
{
    return request(code::DeleteListing, {m.listingId});
}
QString encode(const ListingRemoved&)
{
    return reply(code::ListingRemoved);
}

std::optional<RefreshList> decodeRefreshList(const WireMessage& m)
{
    return is(m, code::RefreshList) ? std::optional<RefreshList>(RefreshList{m.field(1), m.field(2)}) : std::nullopt;
}
std::optional<ListRefresh> decodeListRefresh(const WireMessage& m)
{
    if (!is(m, code::ListRefresh)) {
        return std::nullopt;
    }
    return ListRefresh{numberField(m.field(1)), m.all().mid(2)};
}
std::optional<GetListItem> decodeGetListItem(const WireMessage& m)
{
    // The row goes through numberField, so a malformed row decodes as 0.
    return is(m, code::GetListItem) ? std::optional<GetListItem>(GetListItem{m.field(1), numberField(m.field(2))})
                                    : std::nullopt;
}
std::optional<PutListItem> decodePutListItem(const WireMessage& m)
{
    if (!is(m, code::PutListItem)) {
        return std::nullopt;
    }
    return PutListItem{numberField(m.field(1)), m.field(2), m.field(3), m.field(4), m.field(5)};
}
std::optional<GetListDone> decodeGetListDone(const WireMessage& m)
{
    return is(m, code::GetListDone) ? std::optional<GetListDone>(GetListDone{m.field(1), m.field(2)}) : std::nullopt;
}
std::optional<ListRefreshDone> decodeListRefreshDone(const WireMessage& m)
{
    return is(m, code::ListRefreshDone) ? std::optional<ListRefreshDone>(ListRefreshDone{numberField(m.field(1))})
                                        : std::nullopt;
}
std::optional<DeleteListing> decodeDeleteListing(const WireMessage& m)
{
    return is(m, code::DeleteListing) ? std::optional<DeleteListing>(DeleteListing{m.field(1)}) : std::nullopt;
}
std::optional<ListingRemoved> decodeListingRemoved(const WireMessage& m)
{
    return is(m, code::ListingRemoved) ? std::optional<ListingRemoved>(ListingRemoved{}) : std::nullopt;
}

// ---- New member wizard ---------------------------------------------------------------------------

QString encode(const CallTermsOfUse&)
{
    return request(code::CallTermsOfUse);
}
QString encode(const TermsOfUse& m)
{
    // The whole text travels as a single field.
    return reply(code::TermsOfUse, {m.text});
}
QString encode(const CheckUsername& m)
{
    return request(code::CheckUsername, {m.username});
}
QString encode(const UsernameFree&)
{
    return reply(code::UsernameFree);
}
QString encode(const UsernameTaken&)
{
    return reply(code::UsernameTaken);
}
QString encode(const DeleteUser& m)
{
    return request(code::DeleteUser, {m.username});
}

std::optional<CallTermsOfUse> decodeCallTermsOfUse(const WireMessage& m)
{
    return is(m, code::CallTermsOfUse) ? std::optional<CallTermsOfUse>(CallTermsOfUse{}) : std::nullopt;
}
std::optional<TermsOfUse> decodeTermsOfUse(const WireMessage& m)
{
    return is(m, code::TermsOfUse) ? std::optional<TermsOfUse>(TermsOfUse{m.field(1)}) : std::nullopt;
}
std::optional<CheckUsername> decodeCheckUsername(const WireMessage& m)
{
    return is(m, code::CheckUsername) ? std::optional<CheckUsername>(CheckUsername{m.field(1)}) : std::nullopt;
}
std::optional<UsernameFree> decodeUsernameFree(const WireMessage& m)
{
    return is(m, code::UsernameFree) ? std::optional<UsernameFree>(UsernameFree{}) : std::nullopt;
}
std::optional<UsernameTaken> decodeUsernameTaken(const WireMessage& m)
{
    return is(m, code::UsernameTaken) ? std::optional<UsernameTaken>(UsernameTaken{}) : std::nullopt;
}
std::optional<DeleteUser> decodeDeleteUser(const WireMessage& m)
{
    return is(m, code::DeleteUser) ? std::optional<DeleteUser>(DeleteUser{m.field(1)}) : std::nullopt;
}

// ---- Profile families ----------------------------------------------------------------------------

QString encode(const LoadCountry& m)
{
    // A request without fields: the family code followed by one separator.
    return request(LoadCountry::code(m.family));
}
QString encode(const LoadProvState& m)
{
    return request(LoadProvState::code(m.family), {m.country});
}
QString encode(const LoadCityTown& m)
{
    return request(LoadCityTown::code(m.family), {m.country, m.provState});
}
QString encode(const LocationData& m)
{
    // The entries go as a counted list, at most MaxListEntries of them.
    return countedReply(LocationData::code(m.family, m.level), m.entries);
}
QString encode(const LoadUserData& m)
{
    const QString code = LoadUserData::code(m.family, m.chunk);
    // Chunk 1 of the new-member family carries the username, and its later chunks carry none;
    // every edit-profile chunk carries it.
    if (m.chunk > 1 && m.family == ProfileFamily::NewMember) {
        return request(code);
    }
    return request(code, {m.username});
}
QString encode(const UserData& m)
{
    const MemberProfile& p = m.profile;
    const QString code = UserData::code(m.family, m.chunk);
    // Chunk 1 holds the credentials, with the username first in the edit-profile family; chunk 2
    // the country, chunk 3 the province or state; any other number holds the rest. decodeUserData
    // reads the same layout.
    switch (m.chunk) {
    case 1:
        if (m.family == ProfileFamily::EditProfile) {
            return reply(code, {p.username, p.password, p.firstName, p.lastName});
        }
        return reply(code, {p.password, p.firstName, p.lastName});
    case 2:
        return reply(code, {p.country});
    case 3:
        return reply(code, {p.provState});
    default:
        return reply(code, {p.cityTown, p.email, p.phone, p.locatedIn});
    }
}
QString encode(const EditUser& m)
{
    const MemberProfile& p = m.profile;
    // decodeEditUser fills the profile by aggregate order from fields 1 to 10, so this field order
    // and MemberProfile's member order must agree.
    return request(EditUser::code(m.family), {p.username, p.password, p.firstName, p.lastName, p.country, p.provState,
                                              p.cityTown, p.email, p.phone, p.locatedIn});
}
QString encode(const UserDataUpdated& m)
{
    return reply(UserDataUpdated::code(m.family));
}

std::optional<LoadCountry> decodeLoadCountry(const WireMessage& m)
{
    const auto family = familyOf(m.code(), code::LoadCountry, ProfileFamilies);
    return family ? std::optional<LoadCountry>(LoadCountry{*family}) : std::nullopt;
}
std::optional<LoadProvState> decodeLoadProvState(const WireMessage& m)
{
    const auto family = familyOf(m.code(), code::LoadProvState, ProfileFamilies);
    return family ? std::optional<LoadProvState>(LoadProvState{*family, m.field(1)}) : std::nullopt;
}
std::optional<LoadCityTown> decodeLoadCityTown(const WireMessage& m)
{
    const auto family = familyOf(m.code(), code::LoadCityTown, ProfileFamilies);
    return family ? std::optional<LoadCityTown>(LoadCityTown{*family, m.field(1), m.field(2)}) : std::nullopt;
}
std::optional<LocationData> decodeLocationData(const WireMessage& m)
{
    // Each level's reply name is tried in turn, and the first code match fixes both the level and
    // the family.
    for (const LocationLevel level : {LocationLevel::Country, LocationLevel::ProvState, LocationLevel::CityTown}) {
        if (const auto family = familyOf(m.code(), locationName(level, false), ProfileFamilies)) {
            return LocationData{*family, level, countedListEntries(m)};
        }
    }
    return std::nullopt;
}
std::optional<LoadUserData> decodeLoadUserData(const WireMessage& m)
{
    const auto numbered = numberedOf(m.code(), code::LoadUserData, ProfileChunkCount, ProfileFamilies);
    if (!numbered) {
        return std::nullopt;
    }
    // Field 1 is read whatever the chunk, although the new-member requests for chunks above 1
    // carry no field.
    return LoadUserData{numbered->first, numbered->second, m.field(1)};
}
std::optional<UserData> decodeUserData(const WireMessage& m)
{
    const auto numbered = numberedOf(m.code(), code::UserData, ProfileChunkCount, ProfileFamilies);
    if (!numbered) {
        return std::nullopt;
    }
    UserData data{numbered->first, numbered->second, {}};
    MemberProfile& p = data.profile;
    switch (data.chunk) {
    case 1: {
        // The edit window's reply names the member first; the wizard's starts with the password.
        qsizetype field = 1;
        if (data.family == ProfileFamily::EditProfile) {
            p.username = m.field(field++);
        }
        p.password = m.field(field++);
        p.firstName = m.field(field++);
        p.lastName = m.field(field);
        break;
    }
    case 2:
        p.country = m.field(1);
        break;
    case 3:
        p.provState = m.field(1);
        break;
    // Chunk 4 and any other accepted number take this layout.
    default:
        p.cityTown = m.field(1);
        p.email = m.field(2);
        p.phone = m.field(3);
        p.locatedIn = m.field(4);
        break;
    }
    return data;
}
std::optional<EditUser> decodeEditUser(const WireMessage& m)
{
    const auto family = familyOf(m.code(), code::EditUser, ProfileFamilies);
    if (!family) {
        return std::nullopt;
    }
    return EditUser{*family,
                    {m.field(1), m.field(2), m.field(3), m.field(4), m.field(5), m.field(6), m.field(7), m.field(8),
                     m.field(9), m.field(10)}};
}
std::optional<UserDataUpdated> decodeUserDataUpdated(const WireMessage& m)
{
    const auto family = familyOf(m.code(), code::UserDataUpdated, ProfileFamilies);
    return family ? std::optional<UserDataUpdated>(UserDataUpdated{*family}) : std::nullopt;
}

// ---- Listing families ----------------------------------------------------------------------------

QString encode(const LoadCategory& m)
{
    return request(LoadCategory::code(m.family));
}
QString encode(const LoadSubCategory& m)
{
    return request(LoadSubCategory::code(m.family), {m.category});
}
QString encode(const LoadSpecifics& m)
{
    const QString code = LoadSpecifics::code(m.family);
    if (m.family == ListingFamily::NewListing) {
        // The new-listing request carries a third, empty field that the edit-listing one does not.
        return request(code, {m.category, m.subCategory, QString()});
    }
    return request(code, {m.category, m.subCategory});
}
QString encode(const CategoryData& m)
{
    return countedReply(CategoryData::code(m.family, m.subCategories), m.entries);
}
QString encode(const SpecificsData& m)
{
    // The names travel as plain fields, not as a counted list.
    return reply(SpecificsData::code(m.family), specificsFields(m.names));
}
QString encode(const AddListing& m)
{
    return request(code::AddListing, {m.username, m.country, m.provState, m.cityTown, m.category, m.subCategory});
}
QString encode(const ListingAdded& m)
{
    return reply(code::ListingAdded, {m.listingId});
}
QString encode(const StoreDetails& m)
{
    const ListingDetails& d = m.details;
    // Listing id at field 1, details at 2 to 7 and flags at 8 to 10 in the order name, phone,
    // email, spelled the wizard way.
    return requestFrom(code::StoreDetails, QStringList{m.listingId} + detailsFields(d) +
                                               QStringList{wizardFlag(d.displayName), wizardFlag(d.displayPhone),
                                                           wizardFlag(d.allowEmail)});
}
QString encode(const DetailsStored&)
{
    return reply(code::DetailsStored);
}
QString encode(const StoreSpecifics& m)
{
    // Listing id at field 1 and the specifics from field 2, as decodeStoreSpecifics reads them.
    return requestFrom(code::StoreSpecifics, QStringList{m.listingId} + specificsFields(m.specifics));
}
QString encode(const SpecificsStored&)
{
    return reply(code::SpecificsStored);
}
QString encode(const DeleteNewListing& m)
{
    return request(code::DeleteNewListing, {m.listingId});
}
QString encode(const LoadListing& m)
{
    return request(LoadListing::code(m.chunk), {m.listingId});
}
QString encode(const ListingData& m)
{
    const QString code = ListingData::code(m.chunk);
    // Chunk 1 holds the category and chunk 2 the sub-category; any other holds details at 1 to 6,
    // specifics from 7 and flags at 12 to 14.
    switch (m.chunk) {
    case 1:
        return reply(code, {m.category});
    case 2:
        return reply(code, {m.subCategory});
    default: {
        const ListingDetails& d = m.details;
        // These flags go in the order name, email, phone, unlike StoreDetails, and are spelled
        // "True" or "False".
        return reply(code, detailsFields(d) + specificsFields(m.specifics) +
                               QStringList{editFlag(d.displayName), editFlag(d.allowEmail), editFlag(d.displayPhone)});
    }
    }
}
QString encode(const EditListing& m)
{
    const ListingDetails& d = m.details;
    // Listing id, category and sub-category at fields 1 to 3, details at 4 to 9, specifics from 10
    // and flags at 15 to 17.
    return requestFrom(code::EditListing,
                       QStringList{m.listingId, m.category, m.subCategory} + detailsFields(d) +
                           specificsFields(m.specifics) +
                           QStringList{editFlag(d.displayName), editFlag(d.allowEmail), editFlag(d.displayPhone)});
}
QString encode(const ListingUpdated&)
{
    return reply(code::ListingUpdated);
}
QString encode(const PublishListing& m)
{
    return request(PublishListing::code(m.family), {m.listingId});
}

std::optional<LoadCategory> decodeLoadCategory(const WireMessage& m)
{
    const auto family = familyOf(m.code(), code::LoadCategory, ListingFamilies);
    return family ? std::optional<LoadCategory>(LoadCategory{*family}) : std::nullopt;
}
std::optional<LoadSubCategory> decodeLoadSubCategory(const WireMessage& m)
{
    const auto family = familyOf(m.code(), code::LoadSubCategory, ListingFamilies);
    return family ? std::optional<LoadSubCategory>(LoadSubCategory{*family, m.field(1)}) : std::nullopt;
}
std::optional<LoadSpecifics> decodeLoadSpecifics(const WireMessage& m)
{
    const auto family = familyOf(m.code(), code::LoadSpecifics, ListingFamilies);
    return family ? std::optional<LoadSpecifics>(LoadSpecifics{*family, m.field(1), m.field(2)}) : std::nullopt;
}
std::optional<CategoryData> decodeCategoryData(const WireMessage& m)
{
    for (const bool sub : {false, true}) {
        // The category name is tried before the sub-category name; the name that matches sets
        // subCategories.
        if (const auto family = familyOf(m.code(), sub ? code::SubCategoryData : code::CategoryData, ListingFamilies)) {
            return CategoryData{*family, sub, countedListEntries(m)};
        }
    }
    return std::nullopt;
}
std::optional<SpecificsData> decodeSpecificsData(const WireMessage& m)
{
    const auto family = familyOf(m.code(), code::SpecificsData, ListingFamilies);
    if (!family) {
        return std::nullopt;
    }
    SpecificsData data{*family, {}};
    readSpecifics(m, 1, data.names);
    return data;
}
std::optional<AddListing> decodeAddListing(const WireMessage& m)
{
    if (!is(m, code::AddListing)) {
        return std::nullopt;
    }
    return AddListing{m.field(1), m.field(2), m.field(3), m.field(4), m.field(5), m.field(6)};
}
std::optional<ListingAdded> decodeListingAdded(const WireMessage& m)
{
    return is(m, code::ListingAdded) ? std::optional<ListingAdded>(ListingAdded{m.field(1)}) : std::nullopt;
}
std::optional<StoreDetails> decodeStoreDetails(const WireMessage& m)
{
    if (!is(m, code::StoreDetails)) {
        return std::nullopt;
    }
    StoreDetails store{m.field(1), {}};
    // Details start at field 2, after the listing id.
    readDetails(m, 2, store.details);
    store.details.displayName = readFlag(m.field(8));
    store.details.displayPhone = readFlag(m.field(9));
    store.details.allowEmail = readFlag(m.field(10));
    return store;
}
std::optional<DetailsStored> decodeDetailsStored(const WireMessage& m)
{
    return is(m, code::DetailsStored) ? std::optional<DetailsStored>(DetailsStored{}) : std::nullopt;
}
std::optional<StoreSpecifics> decodeStoreSpecifics(const WireMessage& m)
{
    if (!is(m, code::StoreSpecifics)) {
        return std::nullopt;
    }
    StoreSpecifics store{m.field(1), {}};
    readSpecifics(m, 2, store.specifics);
    return store;
}
std::optional<SpecificsStored> decodeSpecificsStored(const WireMessage& m)
{
    return is(m, code::SpecificsStored) ? std::optional<SpecificsStored>(SpecificsStored{}) : std::nullopt;
}
std::optional<DeleteNewListing> decodeDeleteNewListing(const WireMessage& m)
{
    return is(m, code::DeleteNewListing) ? std::optional<DeleteNewListing>(DeleteNewListing{m.field(1)}) : std::nullopt;
}
std::optional<LoadListing> decodeLoadListing(const WireMessage& m)
{
    // ListingChunkCount bounds the chunk, and only the edit-listing prefix is accepted.
    const auto chunk = numberAfter(m.code(), join(code::EditListingPrefix, code::LoadListing), ListingChunkCount);
    return chunk ? std::optional<LoadListing>(LoadListing{*chunk, m.field(1)}) : std::nullopt;
}
std::optional<ListingData> decodeListingData(const WireMessage& m)
{
    const auto chunk = numberAfter(m.code(), join(code::EditListingPrefix, code::ListingData), ListingChunkCount);
    if (!chunk) {
        return std::nullopt;
    }
    ListingData data;
    data.chunk = *chunk;
    if (data.chunk == 1) {
        data.category = m.field(1);
    } else if (data.chunk == 2) {
        data.subCategory = m.field(1);
    } else {
        readDetails(m, 1, data.details);
        // Specifics start right after the six detail fields.
        readSpecifics(m, 7, data.specifics);
        data.details.displayName = readFlag(m.field(12));
        data.details.allowEmail = readFlag(m.field(13));
        data.details.displayPhone = readFlag(m.field(14));
    }
    return data;
}
std::optional<EditListing> decodeEditListing(const WireMessage& m)
{
    if (!is(m, code::EditListing)) {
        return std::nullopt;
    }
    // The specifics and flags of an edit sit three fields further on than in ListingData's last
    // chunk, after the id, category and sub-category.
    EditListing edit{m.field(1), m.field(2), m.field(3), {}, {}};
    readDetails(m, 4, edit.details);
    readSpecifics(m, 10, edit.specifics);
    edit.details.displayName = readFlag(m.field(15));
    edit.details.allowEmail = readFlag(m.field(16));
    edit.details.displayPhone = readFlag(m.field(17));
    return edit;
}
std::optional<ListingUpdated> decodeListingUpdated(const WireMessage& m)
{
    return is(m, code::ListingUpdated) ? std::optional<ListingUpdated>(ListingUpdated{}) : std::nullopt;
}
std::optional<PublishListing> decodePublishListing(const WireMessage& m)
{
    // Publishing exists under all three prefixes.
    const auto family = familyOf(m.code(), code::PublishListing,
                                 {PublishFamily::NewListing, PublishFamily::EditListing, PublishFamily::ChangePhotos});
    return family ? std::optional<PublishListing>(PublishListing{*family, m.field(1)}) : std::nullopt;
}

// ---- Photo families ------------------------------------------------------------------------------

QString encode(const UploadPhoto& m)
{
    return request(UploadPhoto::code(m.family, m.slot), {m.listingId, m.fileName});
}
QString encode(const NoPhoto& m)
{
    // The second field is sent empty, and decodeNoPhoto reads only the listing id.
    return request(NoPhoto::code(m.family, m.slot), {m.listingId, QString()});
}
QString encode(const StartUpload& m)
{
    // A reply: the upload id and name it gives are echoed back by UploadDone and PhotoHeader.
    return reply(StartUpload::code(m.family, m.slot), {m.uploadId, m.uploadName});
}
QString encode(const UploadDone& m)
{
    return request(UploadDone::code(m.family, m.slot), {m.uploadId, m.uploadName});
}
QString encode(const PhotoHeader& m)
{
    // Upload id, slot as a number and upload name, followed by an empty field.
    return request(code::PhotoOpenFile, {m.uploadId, QString::number(m.slot), m.uploadName, QString()});
}
QString photoTrailer()
{
    // The close-file code with its separator and no fields.
    return request(code::PhotoCloseFile);
}

std::optional<UploadPhoto> decodeUploadPhoto(const WireMessage& m)
{
    // PhotoSlotCount bounds the slot number, and PhotoFamilies gives the prefixes it may carry.
    const auto numbered = numberedOf(m.code(), code::UploadPhoto, PhotoSlotCount, PhotoFamilies);
    return numbered ? std::optional<UploadPhoto>(UploadPhoto{numbered->first, numbered->second, m.field(1), m.field(2)})
                    : std::nullopt;
}
std::optional<NoPhoto> decodeNoPhoto(const WireMessage& m)
{
    const auto numbered = numberedOf(m.code(), code::NoPhoto, PhotoSlotCount, PhotoFamilies);
    return numbered ? std::optional<NoPhoto>(NoPhoto{numbered->first, numbered->second, m.field(1)}) : std::nullopt;
}
std::optional<StartUpload> decodeStartUpload(const WireMessage& m)
{
    const auto numbered = numberedOf(m.code(), code::StartUpload, PhotoSlotCount, PhotoFamilies);
    return numbered ? std::optional<StartUpload>(StartUpload{numbered->first, numbered->second, m.field(1), m.field(2)})
                    : std::nullopt;
}
std::optional<UploadDone> decodeUploadDone(const WireMessage& m)
{
    // The UploadDone name is removed as the tail, and the rest must be an UploadPhoto code whose
    // slot is within PhotoSlotCount.
    const auto numbered = numberedOf(m.code(), code::UploadPhoto, PhotoSlotCount, PhotoFamilies, code::UploadDone);
    return numbered ? std::optional<UploadDone>(UploadDone{numbered->first, numbered->second, m.field(1), m.field(2)})
                    : std::nullopt;
}
std::optional<PhotoHeader> decodePhotoHeader(const WireMessage& m)
{
    if (!is(m, code::PhotoOpenFile)) {
        return std::nullopt;
    }
    // The slot is one digit, nothing else.
    const QString slot = m.field(2);
    // Unlike numberAfter, any single digit passes here, including "0", and no upper bound is
    // applied; "12" or "" is rejected.
    if (slot.size() != 1 || !slot.front().isDigit()) {
        return std::nullopt;
    }
    return PhotoHeader{m.field(1), slot.front().digitValue(), m.field(3)};
}
bool isPhotoTrailer(const WireMessage& m)
{
    // The trailer is recognised by its code alone.
    return is(m, code::PhotoCloseFile);
}

} // namespace hq::protocol
