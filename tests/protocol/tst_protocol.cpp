/*
 * Checks the protocol layer from both sides with Qt Test. encodes_data builds each message through
 * the product's encode and pairs it with the bytes it must become, and encodes turns that text
 * into bytes with the test side's own codec before comparing. The decode tests build their input
 * with message(), which cuts a body into fields without the product's reader, then call each
 * type's static decode and read the optional it returns. The last test puts texts ending in "!#"
 * into messages and checks which control, if any, halfMarkerText reports.
 */
#include "protocol/protocol.h"
#include "support/testwire.h"

#include <QTest>

using namespace hq::protocol;
namespace testwire = hq::testsupport::testwire;

namespace {

// Expected bodies are written with '|' for the broken bar and turned into wire bytes here.
QByteArray wire(const char* text)
{
    // Only the '|' characters change, each becoming the single byte 0xA6, so "PING|" yields five
    // bytes; a literal bar cannot be written into an expected body this way.
    return QByteArray(text).replace('|', '\xA6');
}

// A hand-written body cut into fields by the test itself, never by the product's reader.
WireMessage message(const char* text)
{
    // The bytes go through the test side's decoder and are split on U+00A6, so "LOGINGOOD|u|F|L"
    // gives four strings, the code first, which become the WireMessage.
    return WireMessage(testwire::decode(wire(text)).split(QChar(0xA6)));
}

// The six texts follow the wire order seen below (title, description, price method, price, each,
// memo), with each left empty and a memo holding CR LF, so the expected bodies show an empty field
// and a line break passing through unchanged; the flags are taken as name, e-mail, phone.
ListingDetails details(const char* method, bool name, bool email, bool phone)
{
    return {QStringLiteral("T"),
            QStringLiteral("D"),
            QString::fromLatin1(method),
            QStringLiteral("10"),
            QString(),
            QStringLiteral("m\r\nx"),
            name,
            email,
            phone};
}

// Five distinct texts, so comparing a decoded array with this one shows whether every slot landed
// in its own place.
std::array<QString, SpecificCount> specifics()
{
    return {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")};
}

// Ten distinct values in the order username, password, first name, last name, the two location
// choices, city or town, e-mail, phone, located-in; the chunk rows below show which of them each
// user-data chunk carries.
MemberProfile profile()
{
    return {QStringLiteral("bob"), QStringLiteral("pw"),      QStringLiteral("F"),      QStringLiteral("L"),
            QStringLiteral("CA"),  QStringLiteral("ON"),      QStringLiteral("Ottawa"), QStringLiteral("e@x"),
            QStringLiteral("555"), QStringLiteral("Downtown")};
}

} // namespace

// QTest runs these private slots in declaration order, and a slot named x_data supplies rows for
// slot x, so encodes runs once per row added by encodes_data.
class TestProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodes_data();
    void encodes();
    void decodesWhatArrived();
    void decodesFamiliesAndNumbers();
    void refusesOtherMessages();
    void everyTypedTextIsGuarded();
};

// Every row calls encode while the table is built, so the body column holds the product's output
// and the expected column the bytes from wire(); the row's name is what QTest prints on a failure.
void TestProtocol::encodes_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("expected");
    const auto row = [](const char* name, const QString& body, const char* expected) {
        QTest::newRow(name) << body << wire(expected);
    };
    // Requests carry their separator even without fields; replies without fields are the code alone.
    row("ping", encode(Ping{}), "PING|");
    // The ping request ends in a colon where other codes use the separator, so its body has no
    // broken bar.
    row("ping request", encode(PingRequest{}), "PING:");
    row("reconnect", encode(Reconnect{QStringLiteral("bob")}), "RECONNECT|bob");
    // Each field is written after its own separator, so two empty fields still give two
    // separators.
    row("login, both empty", encode(Login{}), "LOGIN||");
    row("request pass", encode(RequestPass{QStringLiteral("bob")}), "REQUESTPASS|bob");
    row("login good",
        encode(LoginGood{QStringLiteral("u"), QStringLiteral("F"), QStringLiteral("L"), QStringLiteral("City"),
                         QStringLiteral("Prov"), QStringLiteral("Land"), QStringLiteral("555"), QStringLiteral("e@x")}),
        "LOGINGOOD|u|F|L|City|Prov|Land|555|e@x");
    // Replies with no fields, such as this one, stop at the code with no separator.
    row("login bad", encode(LoginBad{}), "LOGINBAD");
    row("logout by the member", encode(Logout{QStringLiteral("bob")}), "LOGOUT|bob");
    // A logout naming no member is the bare code, while one naming a member carries the name as
    // its only field.
    row("logout by the service", encode(Logout{}), "LOGOUT");
    row("everify", encode(Everify{}), "EVERIFY");
    row("everify check", encode(EverifyCheck{QStringLiteral("bob"), QStringLiteral("12AB")}), "EVERIFYCHECK|bob|12AB");
    row("request everify", encode(RequestEverify{QStringLiteral("bob")}), "REQUESTEVERIFY|bob");
    // An empty search still goes out as a trailing empty field after the member's name.
    row("refresh list, no search", encode(RefreshList{QStringLiteral("bob"), QString()}), "MAIN_REFRESHLIST|bob|");
    // The count comes first and the IDs follow, one field each.
    row("list refresh", encode(ListRefresh{2, {QStringLiteral("17"), QStringLiteral("23")}}),
        "MAIN_LISTREFRESH|2|17|23");
    row("get list item", encode(GetListItem{QStringLiteral("17"), 1}), "MAIN_GETLISTITEM|17|1");
    row("put list item",
        encode(PutListItem{2, QStringLiteral("T"), QStringLiteral("C"), QStringLiteral("P"), QStringLiteral("D")}),
        "MAIN_PUTLISTITEM|2|T|C|P|D");
    row("get list done", encode(GetListDone{QStringLiteral("bob"), QStringLiteral("car")}), "MAIN_GETLISTDONE|bob|car");
    row("list refresh done", encode(ListRefreshDone{3}), "MAIN_LISTREFRESHDONE|3");
    row("delete listing", encode(DeleteListing{QStringLiteral("17")}), "MAIN_DELETELISTING|17");
    row("listing removed", encode(ListingRemoved{}), "MAIN_LISTINGREMOVED");
    row("call terms", encode(CallTermsOfUse{}), "NM_CALLTERMSOFUSE|");
    row("terms", encode(TermsOfUse{QStringLiteral("long text")}), "NM_TERMSOFUSE|long text");
    row("check username", encode(CheckUsername{QStringLiteral("bob")}), "NM_CHECKUSERNAME|bob");
    // These two replies carry their answer in the code's last letter and have no fields.
    row("username free", encode(UsernameFree{}), "NM_USEREXSIST-N");
    row("username taken", encode(UsernameTaken{}), "NM_USEREXSIST-Y");
    row("delete user", encode(DeleteUser{QStringLiteral("bob")}), "NM_DELETEUSER|bob");
    // The family alone picks the prefix, EP here and NM for the new-member wizard, on the same
    // code.
    row("load country", encode(LoadCountry{ProfileFamily::EditProfile}), "EP_LOADCOUNTRY|");
    row("load prov state", encode(LoadProvState{ProfileFamily::NewMember, QStringLiteral("CA")}),
        "NM_LOADPROVSTATE|CA");
    row("load city town", encode(LoadCityTown{ProfileFamily::NewMember, QStringLiteral("CA"), QStringLiteral("ON")}),
        "NM_LOADCITYTOWN|CA|ON");
    // The level picks PROVSTATE or CITYTOWN in the code, and the entry count precedes the entries.
    row("prov state data",
        encode(LocationData{
            ProfileFamily::NewMember, LocationLevel::ProvState, {QStringLiteral("A"), QStringLiteral("B")}}),
        "NM_PROVSTATEDATA|2|A|B");
    // With no entries the count 0 is the last field.
    row("empty city list", encode(LocationData{ProfileFamily::EditProfile, LocationLevel::CityTown, {}}),
        "EP_CITYTOWNDATA|0");
    // The chunk number follows the code after a dash, and the wizard's chunk 1 carries the
    // member's name.
    row("wizard's first chunk request", encode(LoadUserData{ProfileFamily::NewMember, 1, QStringLiteral("bob")}),
        "NM_LOADUSERDATA-1|bob");
    // The same username is given, yet the wizard's chunk 2 sends an empty field in its place.
    row("wizard's later chunk request", encode(LoadUserData{ProfileFamily::NewMember, 2, QStringLiteral("bob")}),
        "NM_LOADUSERDATA-2|");
    // The edit window keeps the name on its later chunks too.
    row("edit window's later chunk request", encode(LoadUserData{ProfileFamily::EditProfile, 3, QStringLiteral("bob")}),
        "EP_LOADUSERDATA-3|bob");
    // The edit window's first chunk begins with the username; the wizard's, on the next row,
    // leaves it out and begins with the password.
    row("edit window's chunk 1", encode(UserData{ProfileFamily::EditProfile, 1, profile()}),
        "EP_USERDATA-1|bob|pw|F|L");
    row("wizard's chunk 1", encode(UserData{ProfileFamily::NewMember, 1, profile()}), "NM_USERDATA-1|pw|F|L");
    // Chunks 2 and 3 carry one value each, the two location choices, whatever the family.
    row("chunk 2", encode(UserData{ProfileFamily::NewMember, 2, profile()}), "NM_USERDATA-2|CA");
    row("chunk 3", encode(UserData{ProfileFamily::EditProfile, 3, profile()}), "EP_USERDATA-3|ON");
    // Chunk 4 carries the last four profile values.
    row("chunk 4", encode(UserData{ProfileFamily::NewMember, 4, profile()}), "NM_USERDATA-4|Ottawa|e@x|555|Downtown");
    // The whole profile goes out in one message, all ten values in the order of profile().
    row("edit user", encode(EditUser{ProfileFamily::EditProfile, profile()}),
        "EP_EDITUSER|bob|pw|F|L|CA|ON|Ottawa|e@x|555|Downtown");
    row("user data updated", encode(UserDataUpdated{ProfileFamily::NewMember}), "NM_USERDATAUPDATED");
    row("load category", encode(LoadCategory{ListingFamily::EditListing}), "EL_LOADCATEGORY|");
    // The placeholder text is sent verbatim as the category.
    row("load sub-category", encode(LoadSubCategory{ListingFamily::NewListing, QStringLiteral("<Select>")}),
        "NL_LOADSUBCATEGORY|<Select>");
    // Only the wizard's form ends with an empty field; the edit window's, next, stops at the
    // sub-category.
    row("wizard's specifics request, trailing field",
        encode(LoadSpecifics{ListingFamily::NewListing, QStringLiteral("Cars"), QStringLiteral("Sedan")}),
        "NL_LOADSPECIFICS|Cars|Sedan|");
    row("edit window's specifics request",
        encode(LoadSpecifics{ListingFamily::EditListing, QStringLiteral("Cars"), QStringLiteral("Sedan")}),
        "EL_LOADSPECIFICS|Cars|Sedan");
    // The flag chooses CATEGORYDATA when false and SUBCATEGORYDATA when true, and the count
    // precedes the names.
    row("category data", encode(CategoryData{ListingFamily::NewListing, false, {QStringLiteral("Cars")}}),
        "NL_CATEGORYDATA|1|Cars");
    row("sub-category data", encode(CategoryData{ListingFamily::EditListing, true, {QStringLiteral("Sedan")}}),
        "EL_SUBCATEGORYDATA|1|Sedan");
    // Two names are given but five fields go out, the missing three empty.
    row("specifics data",
        encode(SpecificsData{ListingFamily::NewListing, {QStringLiteral("Make"), QStringLiteral("Year")}}),
        "NL_SPECIFICSDATA|Make|Year|||");
    row("add listing",
        encode(AddListing{QStringLiteral("bob"), QStringLiteral("CA"), QStringLiteral("ON"), QStringLiteral("Ottawa"),
                          QStringLiteral("Cars"), QStringLiteral("Sedan")}),
        "NL_ADDLISTING|bob|CA|ON|Ottawa|Cars|Sedan");
    row("listing added", encode(ListingAdded{QStringLiteral("7")}), "NL_LISTINGADDED|7");
    // The wizard's flags: display name, display phone, allow e-mail, as -1 and 0.
    row("store details", encode(StoreDetails{QStringLiteral("7"), details("Price", true, true, false)}),
        "NL_EDITLISTING-1|7|T|D|Price|10||m\r\nx|-1|0|-1");
    // The reply to stored details reuses the USERDATAUPDATED name with chunk number 1; the one for
    // specifics uses 2.
    row("details stored", encode(DetailsStored{}), "NL_USERDATAUPDATED-1");
    // The listing ID is followed by the five specifics, one field each.
    row("store specifics", encode(StoreSpecifics{QStringLiteral("7"), specifics()}), "NL_EDITLISTING-2|7|a|b|c|d|e");
    row("specifics stored", encode(SpecificsStored{}), "NL_USERDATAUPDATED-2");
    row("delete new listing without id", encode(DeleteNewListing{}), "NL_DELETELISTING|");
    // The chunk number rides in the code and the listing ID is the only field.
    row("load listing", encode(LoadListing{2, QStringLiteral("7")}), "EL_LOADLISTING-2|7");
    // Chunk 1 sends only the category and chunk 2, next, only the sub-category; the other members
    // are left out.
    row("listing chunk 1", encode(ListingData{1, QStringLiteral("Cars"), {}, {}, {}}), "EL_LISTINGDATA-1|Cars");
    row("listing chunk 2", encode(ListingData{2, {}, QStringLiteral("Sedan"), {}, {}}), "EL_LISTINGDATA-2|Sedan");
    // The edit window's flags: display name, allow e-mail, display phone, as True and False.
    row("listing chunk 3", encode(ListingData{3, {}, {}, details("Each", true, false, true), specifics()}),
        "EL_LISTINGDATA-3|T|D|Each|10||m\r\nx|a|b|c|d|e|True|False|True");
    // The ID and both categories lead, then details and specifics as in chunk 3; flags false,
    // true, false come out as False|True|False.
    row("edit listing",
        encode(EditListing{QStringLiteral("7"), QStringLiteral("Cars"), QStringLiteral("Sedan"),
                           details("Swap", false, true, false), specifics()}),
        "EL_EDITLISTING|7|Cars|Sedan|T|D|Swap|10||m\r\nx|a|b|c|d|e|False|True|False");
    row("listing updated", encode(ListingUpdated{}), "EL_LISTINGUPDATED");
    // The publish family alone picks the NL, EL or CP prefix of the same code.
    row("publish, wizard", encode(PublishListing{PublishFamily::NewListing, QStringLiteral("7")}),
        "NL_PUBLISHLISTING|7");
    row("publish, edit window", encode(PublishListing{PublishFamily::EditListing, QStringLiteral("7")}),
        "EL_PUBLISHLISTING|7");
    row("publish, change photos", encode(PublishListing{PublishFamily::ChangePhotos, QStringLiteral("7")}),
        "CP_PUBLISHLISTING|7");
    // The photo slot follows the code after a dash, then the listing ID and the file name.
    row("upload photo",
        encode(UploadPhoto{PhotoFamily::ChangePhotos, 3, QStringLiteral("7"), QStringLiteral("car.jpg")}),
        "CP_UPLOADPHOTO-3|7|car.jpg");
    // The wizard's no-photo request ends with an empty field after the listing ID.
    row("no photo, trailing field", encode(NoPhoto{PhotoFamily::NewListing, 1, QStringLiteral("7")}),
        "NL_NOPHOTO-1|7|");
    row("start upload", encode(StartUpload{PhotoFamily::NewListing, 2, QStringLiteral("u1"), QStringLiteral("n1")}),
        "NL_STARTUPLOAD-2|u1|n1");
    // The finished upload's code is the upload code with its slot and a -DONE suffix;
    // decodesFamiliesAndNumbers checks that UploadPhoto refuses it.
    row("upload done", encode(UploadDone{PhotoFamily::ChangePhotos, 4, QStringLiteral("u1"), QStringLiteral("n1")}),
        "CP_UPLOADPHOTO-4-DONE|u1|n1");
    // The photo header uses mixed-case OpenFile, puts the slot between the upload ID and the name
    // and ends with a separator.
    row("photo header", encode(PhotoHeader{QStringLiteral("u1"), 2, QStringLiteral("name.jpg")}),
        "OpenFile|u1|2|name.jpg|");
    // The trailer is a fixed body, so it comes from a function rather than a message type.
    row("photo trailer", photoTrailer(), "CloseFile|");
    // The service document joins address and version with "!#!" and has no broken bar, so wire()
    // leaves it as is.
    row("service document", encode(ServiceDocument{QStringLiteral("10.0.0.5"), QStringLiteral("1.1")}),
        "10.0.0.5!#!1.1");
}

// testwire::encode, the test side's codec, turns the product's text into bytes, so a mismatch
// points at the text that encode produced.
void TestProtocol::encodes()
{
    QFETCH(QString, body);
    QFETCH(QByteArray, expected);
    QCOMPARE(testwire::encode(body), expected);
}

void TestProtocol::decodesWhatArrived()
{
    // Fields that did not arrive read as empty.
    const auto good = LoginGood::decode(message("LOGINGOOD|u|F|L"));
    // A body with only three of its eight fields still decodes.
    QVERIFY(good);
    QCOMPARE(good->username, QStringLiteral("u"));
    QCOMPARE(good->lastName, QStringLiteral("L"));
    QCOMPARE(good->cityTown, QString());
    QCOMPARE(good->email, QString());
    // With all eight fields present each lands in its own member.
    const auto full = LoginGood::decode(message("LOGINGOOD|u|F|L|City|Prov|Land|555|e@x"));
    QCOMPARE(full->cityTown, QStringLiteral("City"));
    QCOMPARE(full->provState, QStringLiteral("Prov"));
    QCOMPARE(full->country, QStringLiteral("Land"));
    QCOMPARE(full->phone, QStringLiteral("555"));
    QCOMPARE(full->email, QStringLiteral("e@x"));

    // A counted list keeps the entries that arrived, never more than it claims; no number is none.
    QCOMPARE(LocationData::decode(message("NM_COUNTRYDATA|3|A|B"))->entries, QStringList({"A", "B"}));
    // The count 1 keeps only "A" though "B" also arrived.
    QCOMPARE(LocationData::decode(message("NM_COUNTRYDATA|1|A|B"))->entries, QStringList({"A"}));
    // A count that is not a number gives no entries, even though "A" arrived.
    QCOMPARE(LocationData::decode(message("EP_CITYTOWNDATA|x|A"))->entries, QStringList());
    QCOMPARE(CategoryData::decode(message("EL_SUBCATEGORYDATA|2|S|T"))->entries, QStringList({"S", "T"}));

    // The list refresh's IDs are those that arrived; its count is kept as claimed.
    const auto refresh = ListRefresh::decode(message("MAIN_LISTREFRESH|5|17|23"));
    // 5 is kept though only two IDs follow.
    QCOMPARE(refresh->count, 5);
    QCOMPARE(refresh->listingIds, QStringList({"17", "23"}));
    // A count that is not a number reads as 0.
    QCOMPARE(ListRefresh::decode(message("MAIN_LISTREFRESH|x"))->count, 0);
    // Only row, title and category arrived, so postedOn is empty.
    const auto item = PutListItem::decode(message("MAIN_PUTLISTITEM|2|T|C"));
    QCOMPARE(item->row, 2);
    QCOMPARE(item->category, QStringLiteral("C"));
    QCOMPARE(item->postedOn, QString());

    // The edit window's first chunk names the member; the wizard's starts with the password.
    const auto edit = UserData::decode(message("EP_USERDATA-1|bob|pw|F|L"));
    QCOMPARE(edit->profile.username, QStringLiteral("bob"));
    QCOMPARE(edit->profile.password, QStringLiteral("pw"));
    QCOMPARE(edit->profile.lastName, QStringLiteral("L"));
    // The wizard's chunk has no username, so that member stays empty and the first field is the
    // password.
    const auto wizard = UserData::decode(message("NM_USERDATA-1|pw|F|L"));
    QCOMPARE(wizard->profile.username, QString());
    QCOMPARE(wizard->profile.password, QStringLiteral("pw"));
    QCOMPARE(wizard->profile.firstName, QStringLiteral("F"));
    // Chunk 4 fills the last four profile members.
    const auto fourth = UserData::decode(message("NM_USERDATA-4|Ottawa|e@x|555|Downtown"));
    QCOMPARE(fourth->profile.cityTown, QStringLiteral("Ottawa"));
    QCOMPARE(fourth->profile.email, QStringLiteral("e@x"));
    QCOMPARE(fourth->profile.phone, QStringLiteral("555"));
    QCOMPARE(fourth->profile.locatedIn, QStringLiteral("Downtown"));
    // The NM form decodes too, although the encode row used EP, and all ten values come back equal
    // to profile().
    QCOMPARE(EditUser::decode(message("NM_EDITUSER|bob|pw|F|L|CA|ON|Ottawa|e@x|555|Downtown"))->profile, profile());

    // The third listing chunk: details, specifics, then flags in any of the forms the service uses.
    const auto chunk = ListingData::decode(message("EL_LISTINGDATA-3|T|D|Each|5|2|m|a|b|c|d|e|true|0|-1"));
    QCOMPARE(chunk->details.title, QStringLiteral("T"));
    QCOMPARE(chunk->details.each, QStringLiteral("2"));
    QCOMPARE(chunk->details.memo, QStringLiteral("m"));
    QCOMPARE(chunk->specifics, specifics());
    QVERIFY(chunk->details.displayName);
    QVERIFY(!chunk->details.allowEmail);
    QVERIFY(chunk->details.displayPhone);
    // Only the title arrived: the other texts and specifics are empty and the flags false.
    const auto cut = ListingData::decode(message("EL_LISTINGDATA-3|T"));
    QCOMPARE(cut->details.description, QString());
    QCOMPARE(cut->specifics[4], QString());
    QVERIFY(!cut->details.displayName);
    const auto stored =
        EditListing::decode(message("EL_EDITLISTING|7|Cars|Sedan|T|D|Swap|10||m|a|b|c|d|e|False|True|False"));
    QCOMPARE(stored->listingId, QStringLiteral("7"));
    QCOMPARE(stored->subCategory, QStringLiteral("Sedan"));
    QCOMPARE(stored->details.priceMethod, QStringLiteral("Swap"));
    QCOMPARE(stored->specifics[4], QStringLiteral("e"));
    // False|True|False reads as name off, e-mail on, phone off.
    QVERIFY(!stored->details.displayName && stored->details.allowEmail && !stored->details.displayPhone);
    // The wizard's order is name, phone, e-mail, so -1|0|-1 gives name on, phone off and e-mail
    // on.
    const auto wizardDetails = StoreDetails::decode(message("NL_EDITLISTING-1|7|T|D|Price|10||m|-1|0|-1"));
    QVERIFY(wizardDetails->details.displayName && !wizardDetails->details.displayPhone &&
            wizardDetails->details.allowEmail);

    // Which way a LOGOUT goes shows in whether it names a member.
    QVERIFY(!Logout::decode(message("LOGOUT"))->username);
    QCOMPARE(Logout::decode(message("LOGOUT|bob"))->username, QStringLiteral("bob"));
}

// Each family and slot number here is read from the code, not from a field.
void TestProtocol::decodesFamiliesAndNumbers()
{
    const auto start = StartUpload::decode(message("CP_STARTUPLOAD-3|u|n"));
    QVERIFY(start);
    QCOMPARE(start->family, PhotoFamily::ChangePhotos);
    QCOMPARE(start->slot, 3);
    QCOMPARE(start->uploadName, QStringLiteral("n"));
    const auto done = UploadDone::decode(message("NL_UPLOADPHOTO-2-DONE|u|n"));
    QCOMPARE(done->family, PhotoFamily::NewListing);
    QCOMPARE(done->slot, 2);
    // The bytes UploadDone accepts are refused by UploadPhoto, so the -DONE suffix is part of the
    // match.
    QVERIFY(!UploadPhoto::decode(message("NL_UPLOADPHOTO-2-DONE|u|n")));
    QCOMPARE(UploadPhoto::decode(message("CP_UPLOADPHOTO-4|7|f.jpg"))->fileName, QStringLiteral("f.jpg"));
    // The trailing empty field is accepted and the ID is the field before it.
    QCOMPARE(NoPhoto::decode(message("NL_NOPHOTO-1|7|"))->listingId, QStringLiteral("7"));
    // Both the level and the family come from the code, with a count of 0.
    QCOMPARE(LocationData::decode(message("EP_PROVSTATEDATA|0"))->level, LocationLevel::ProvState);
    QCOMPARE(LocationData::decode(message("EP_PROVSTATEDATA|0"))->family, ProfileFamily::EditProfile);
    QCOMPARE(LoadUserData::decode(message("EP_LOADUSERDATA-4|bob"))->chunk, 4);
    QCOMPARE(LoadSpecifics::decode(message("NL_LOADSPECIFICS|Cars|Sedan|"))->subCategory, QStringLiteral("Sedan"));
    QCOMPARE(PublishListing::decode(message("CP_PUBLISHLISTING|7"))->family, PublishFamily::ChangePhotos);
    // SUBCATEGORYDATA sets subCategories even when the list is empty.
    QCOMPARE(CategoryData::decode(message("NL_SUBCATEGORYDATA|0"))->subCategories, true);
    // The header's second field is the slot and its third becomes uploadName.
    const auto header = PhotoHeader::decode(message("OpenFile|u1|2|name.jpg|"));
    QCOMPARE(header->slot, 2);
    QCOMPARE(header->uploadName, QStringLiteral("name.jpg"));
    QVERIFY(isPhotoTrailer(message("CloseFile|")));

    // The service document is decoded from plain text, split on "!#!".
    const auto document = ServiceDocument::decode(QStringLiteral("host.example!#!1.1"));
    QCOMPARE(document->serverAddress, QStringLiteral("host.example"));
    QCOMPARE(document->version, QStringLiteral("1.1"));
    // Text without the "!#!" separator gives nothing.
    QVERIFY(!ServiceDocument::decode(QStringLiteral("host.example")));
}

// Each decode returns nothing for a code that is not exactly its own, for a family prefix the type
// lacks and for a number outside its range.
void TestProtocol::refusesOtherMessages()
{
    QVERIFY(!LoginGood::decode(message("LOGINBAD")));
    // A longer code that starts with LOGINGOOD is refused, so the code is matched whole.
    QVERIFY(!LoginGood::decode(message("LOGINGOODS|u")));
    QVERIFY(!UserData::decode(message("NM_USERDATA-5|x")));
    // Chunk 12 is refused as well as 5, so the whole number is read, not only its first digit.
    QVERIFY(!UserData::decode(message("NM_USERDATA-12|x")));
    // The listing wizard's NL prefix is refused for user data.
    QVERIFY(!UserData::decode(message("NL_USERDATA-1|x")));
    QVERIFY(!LocationData::decode(message("CP_COUNTRYDATA|1|A")));
    QVERIFY(!ListingData::decode(message("NL_LISTINGDATA-1|Cars")));
    // Listing data in these tests has chunks 1 to 3, and 4 is refused.
    QVERIFY(!ListingData::decode(message("EL_LISTINGDATA-4|x")));
    QVERIFY(!StartUpload::decode(message("CP_STARTUPLOAD-5|u|n")));
    QVERIFY(!StartUpload::decode(message("EL_STARTUPLOAD-1|u|n")));
    QVERIFY(!PublishListing::decode(message("MAIN_PUBLISHLISTING|7")));
    // A header slot of 12, or one that is not a number, is refused.
    QVERIFY(!PhotoHeader::decode(message("OpenFile|u1|12|name.jpg|")));
    QVERIFY(!PhotoHeader::decode(message("OpenFile|u1|x|name.jpg|")));
    QVERIFY(!isPhotoTrailer(message("CloseFiles|")));
}

// Each text a member types into a message, set by hand to end in half a marker: the message's own list
// must name it, with the control it is typed into, and nothing else may be named.
void TestProtocol::everyTypedTextIsGuarded()
{
    // "x!#" ends in the first two characters of the "!#!" separator, the kind of ending
    // isFieldSafe refuses in tst_textcodec.
    const QString bad = QStringLiteral("x!#");
    struct Row
    {
        const char* name;
        // What halfMarkerText reports for the message: empty when it names nothing, otherwise the
        // control and the text.
        std::optional<TypedText> found;
        const char* control; // nullptr: nothing is typed there
    };
    // Copies profile(), puts the bad text into the one field picked by member pointer, and checks
    // the whole edit-profile message.
    const auto profileWith = [&](QString MemberProfile::*field) {
        MemberProfile p = profile();
        p.*field = bad;
        return halfMarkerText(EditUser{ProfileFamily::EditProfile, p});
    };
    // The flag picks the edit window's EditListing or the wizard's StoreDetails, so each details
    // field is checked in both messages.
    const auto detailsWith = [&](QString ListingDetails::*field, bool edit) {
        ListingDetails d = details("Price", false, false, false);
        d.*field = bad;
        return edit ? halfMarkerText(
                          EditListing{QStringLiteral("7"), QStringLiteral("C"), QStringLiteral("S"), d, specifics()})
                    : halfMarkerText(StoreDetails{QStringLiteral("7"), d});
    };
    // The same for one specific by index, through EditListing or StoreSpecifics.
    const auto specificWith = [&](size_t index, bool edit) {
        std::array<QString, SpecificCount> s = specifics();
        s[index] = bad;
        return edit ? halfMarkerText(EditListing{QStringLiteral("7"), QStringLiteral("C"), QStringLiteral("S"),
                                                 details("Price", false, false, false), s})
                    : halfMarkerText(StoreSpecifics{QStringLiteral("7"), s});
    };
    std::vector<Row> rows{
        // Names that end so log in; a member's own is no new text.
        {"login name", halfMarkerText(Login{bad, QStringLiteral("pw")}), nullptr},
        {"login password", halfMarkerText(Login{QStringLiteral("bob"), bad}), "txtPassword"},
        {"request pass", halfMarkerText(RequestPass{bad}), "txtUsername"},
        {"e-mail code", halfMarkerText(EverifyCheck{QStringLiteral("bob"), bad}), "txtCode"},
        {"check username", halfMarkerText(CheckUsername{bad}), "txtUsername"},
        {"delete user", halfMarkerText(DeleteUser{bad}), "txtUsername"},
        {"search", halfMarkerText(RefreshList{QStringLiteral("bob"), bad}), "txtSearch"},
        {"profile username", profileWith(&MemberProfile::username), nullptr},
        {"profile password", profileWith(&MemberProfile::password), "txtPassword"},
        {"profile first name", profileWith(&MemberProfile::firstName), "txtFirstName"},
        {"profile last name", profileWith(&MemberProfile::lastName), "txtLastName"},
        {"profile located in", profileWith(&MemberProfile::locatedIn), "txtLocatedIn"},
        {"profile e-mail", profileWith(&MemberProfile::email), "txtEmail"},
        {"profile phone", profileWith(&MemberProfile::phone), "txtPhone"},
        // Chosen from the service's own lists, not typed.
        {"profile country", profileWith(&MemberProfile::country), nullptr},
        {"listing category", halfMarkerText(AddListing{{}, {}, {}, {}, bad, bad}), nullptr},
        {"nothing typed in a ping", halfMarkerText(Reconnect{bad}), nullptr},
    };
    // Each pass adds eleven rows, six details fields and five specifics, once for the wizard's
    // messages and once for the edit window's.
    for (const bool edit : {false, true}) {
        rows.push_back({"title", detailsWith(&ListingDetails::title, edit), "txtTitle"});
        rows.push_back({"description", detailsWith(&ListingDetails::description, edit), "txtDescription"});
        rows.push_back({"price", detailsWith(&ListingDetails::price, edit), "txtPrice"});
        rows.push_back({"each", detailsWith(&ListingDetails::each, edit), "txtEach"});
        rows.push_back({"memo", detailsWith(&ListingDetails::memo, edit), "txtMemo"});
        // The price method is not typed, so it must give no finding.
        rows.push_back({"price method", detailsWith(&ListingDetails::priceMethod, edit), nullptr});
        const std::array<const char*, SpecificCount> boxes{"txtSpecific1", "txtSpecific2", "txtSpecific3",
                                                           "txtSpecific4", "txtSpecific5"};
        for (size_t i = 0; i < boxes.size(); ++i) {
            rows.push_back({"specific", specificWith(i, edit), boxes[i]});
        }
    }
    for (const Row& row : rows) {
        // The row's name and control, printed on failure, e.g. "memo / txtMemo".
        const QByteArray where = QByteArray(row.name) + (row.control ? QByteArray(" / ") + row.control : "");
        if (!row.control) {
            QVERIFY2(!row.found, where.constData());
            continue;
        }
        // A row with a control must give a finding that names that control and carries the whole
        // bad text.
        QVERIFY2(row.found, where.constData());
        QCOMPARE(row.found->control.toString(), QString::fromLatin1(row.control));
        QCOMPARE(row.found->text, bad);
    }
    // Clean texts name nothing.
    QVERIFY(!halfMarkerText(EditListing{QStringLiteral("7"), {}, {}, details("Each", true, true, true), specifics()}));
    // The wizard's form of the profile, with nothing changed.
    QVERIFY(!halfMarkerText(EditUser{ProfileFamily::NewMember, profile()}));
}

// Runs the suite without a GUI application; the moc include builds the meta-object code that QTest
// needs for a Q_OBJECT class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
