/*
 * Tests decodeRequest on frame bodies built by hand. The byte and field bounds are checked before
 * the code is looked up, and only exact client codes decode. A decoded request carries its family,
 * its slot and its named fields. The helpers body and refusalOf build each input and reduce each
 * result to an optional Refusal that a row can compare.
 */
#include "requests.h"

#include <QTest>

using namespace hq::server;

// The service's decoding of a frame body, on bodies written by hand: bounds first, then the code,
// which must be one a client sends, exactly.
class TestRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boundsComeBeforeTheCode_data();
    void boundsComeBeforeTheCode();
    void onlyTheExactCodesAreRequests_data();
    void onlyTheExactCodesAreRequests();
    void familiesAndFieldsAreNamed();
};

namespace {

// The first bound is bytes and the second is fields, as boundsComeBeforeTheCode shows. At 1024 and
// 64, only the code decides the result.
const RequestBounds Roomy{1024, 64};

// Fields joined by hand with the separator byte.
QByteArray body(std::initializer_list<QByteArray> fields)
{
    return QByteArrayList(fields).join('\xA6');
}

std::optional<Refusal> refusalOf(const std::variant<Request, Refusal>& decoded)
{
    const auto* refusal = std::get_if<Refusal>(&decoded);
    // An empty optional means the body decoded to a Request.
    return refusal ? std::optional(*refusal) : std::nullopt;
}

} // namespace

void TestRequests::boundsComeBeforeTheCode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("refusal"); // -1: none
    // With bounds of 100 bytes and 10 fields, a five-byte code, a three-byte name, 90 bytes and
    // two separators come to exactly 100 and are accepted. With 91 bytes the body is 101 and is
    // refused.
    QTest::newRow("within") << body({"LOGIN", "ann", QByteArray(90, 'p')}) << -1;
    QTest::newRow("one byte too many") << body({"LOGIN", "ann", QByteArray(91, 'p')}) << int(Refusal::TooLarge);
    // Ten fields joined by nine separators are at the limit. One more empty field is refused,
    // although no byte bound is near.
    QTest::newRow("nine separators") << body({"PING", "", "", "", "", "", "", "", "", ""}) << -1;
    QTest::newRow("ten separators") << body({"PING", "", "", "", "", "", "", "", "", "", ""})
                                    << int(Refusal::TooManyFields);
    // These 101 bytes are no known code, yet the answer is TooLarge, so size is judged first.
    QTest::newRow("too large and unknown") << QByteArray(101, 'x') << int(Refusal::TooLarge);
}

void TestRequests::boundsComeBeforeTheCode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, refusal);
    const auto decoded = decodeRequest(bytes, RequestBounds{100, 10});
    // A value of -1 marks a row that must decode; any other value is cast back to the Refusal
    // enum.
    QCOMPARE(refusalOf(decoded), refusal < 0 ? std::nullopt : std::optional(Refusal(refusal)));
}

void TestRequests::onlyTheExactCodesAreRequests_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<bool>("known");
    // The chunk number and the photo slot are read from the code's suffix, and chunk 0 is not
    // valid. A non-ASCII byte in the digit's place is rejected.
    QTest::newRow("a chunk") << QByteArray("NM_LOADUSERDATA-3") << true;
    QTest::newRow("a chunk past the last") << QByteArray("NM_LOADUSERDATA-5") << false;
    QTest::newRow("chunk zero") << QByteArray("EP_LOADUSERDATA-0") << false;
    QTest::newRow("a superscript digit") << QByteArray("NM_LOADUSERDATA-\xB3") << false;
    QTest::newRow("a photo slot") << QByteArray("CP_UPLOADPHOTO-4") << true;
    QTest::newRow("a superscript slot") << QByteArray("CP_UPLOADPHOTO-\xB2") << false;
    QTest::newRow("the upload's end") << QByteArray("NL_UPLOADPHOTO-1-DONE") << true;
    QTest::newRow("another family's prefix") << QByteArray("EL_UPLOADPHOTO-1") << false;
    // Codes match case by case, and a code the server uses in its replies is not accepted as a
    // request.
    QTest::newRow("lower case") << QByteArray("login") << false;
    QTest::newRow("a reply's code") << QByteArray("LOGINGOOD") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestRequests::onlyTheExactCodesAreRequests()
{
    QFETCH(QByteArray, code);
    QFETCH(bool, known);
    // Every code gets the same two fields after it, so only the code decides the result.
    const auto decoded = decodeRequest(body({code, "12", "x"}), Roomy);
    QCOMPARE(refusalOf(decoded), known ? std::nullopt : std::optional(Refusal::Unknown));
}

void TestRequests::familiesAndFieldsAreNamed()
{
    using namespace hq::protocol;
    // Ten fields follow the code, in profile order. std::get<Request> throws if the body was
    // refused, and that fails the test.
    const auto edit = decodeRequest(body({"EP_EDITUSER", "ann", "pw", "Ann", "Lee", "Canada", "Ontario", "Toronto",
                                          "ann@example.org", "4165550100", "Downtown"}),
                                    Roomy);
    const auto* user = std::get_if<EditUser>(&std::get<Request>(edit));
    QVERIFY(user);
    QCOMPARE(user->family, ProfileFamily::EditProfile);
    QCOMPARE(user->profile.cityTown, QStringLiteral("Toronto"));
    QCOMPARE(user->profile.locatedIn, QStringLiteral("Downtown"));

    // The 3 in the code becomes the slot, and the file name is the second field after the code.
    const auto photo = decodeRequest(body({"CP_UPLOADPHOTO-3", "12", "canoe.bmp"}), Roomy);
    const auto* upload = std::get_if<UploadPhoto>(&std::get<Request>(photo));
    QVERIFY(upload);
    QCOMPARE(upload->family, PhotoFamily::ChangePhotos);
    QCOMPARE(upload->slot, 3);
    QCOMPARE(upload->fileName, QStringLiteral("canoe.bmp"));

    const auto row = decodeRequest(body({"MAIN_GETLISTITEM", "12", "7"}), Roomy);
    QVERIFY(isListRequest(std::get<Request>(row)));
    QVERIFY(!isListRequest(std::get<Request>(photo)));
}

QTEST_GUILESS_MAIN(TestRequests)
#include "tst_requests.moc"
