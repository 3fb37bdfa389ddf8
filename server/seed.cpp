/*
 * Fills a fresh store with reference data, and optionally a demo account, inside the one
 * transaction that seedStore opens. seedStore returns early once the "seeded" meta flag is set.
 * Otherwise it reads the built-in terms, then chains seedCategories, seedLocations, the terms
 * meta, seedDemo (when asked) and finally the flag itself. The chain stops at the first false and
 * the whole fill is rolled back. Helpers read the iso-codes JSON tables and tab-separated resource
 * files, and each step reports trouble by filling *error and returning false. Writing the flag
 * last means a partial fill is never marked as done.
 */
#include "seed.h"

#include "fields.h"
#include "imaging.h"
#include "secretbox.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>

namespace hq::server {

namespace {

// Province name given to a country that has no top-level subdivisions. The cities SQL in
// seedLocations writes its own literal 'Other', so a rename must change both.
const QString OtherPlace = QStringLiteral("Other");

// Returns the array stored under key, such as "3166-1". An unreadable file, a parse error, or a
// key that is missing or not an array sets *error and gives nullopt, so callers only test the
// optional.
std::optional<QJsonArray> readIsoTable(const QString& path, const QString& key, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1 (it comes with the Debian package iso-codes)").arg(path);
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.object().value(key).isArray()) {
        *error = QStringLiteral("%1 is not the iso-codes table it should be").arg(path);
        return std::nullopt;
    }
    return doc.object().value(key).toArray();
}

// A missing file gives an empty list rather than an error, so each caller decides whether that is
// fatal: seedCategories fails on it, the cities step just adds nothing. Only a '#' in the very
// first column marks a comment, so an indented '#' line is kept.
QStringList readDataLines(const QString& resource)
{
    QFile file(resource);
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return lines;
    }
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1Char('#'))) {
            lines << line;
        }
    }
    return lines;
}

// Order matters: countries first, because provinces find their country id in countryIds. Provinces
// follow, because cities find them by code. The SQL fallback runs last so it sees every city
// already stored.
bool seedLocations(Store& store, const QString& isoDir, QString* error)
{
    const auto countries = readIsoTable(isoDir + QStringLiteral("/iso_3166-1.json"), QStringLiteral("3166-1"), error);
    if (!countries) {
        return false;
    }
    const auto subdivisions =
        readIsoTable(isoDir + QStringLiteral("/iso_3166-2.json"), QStringLiteral("3166-2"), error);
    if (!subdivisions) {
        return false;
    }

    // Only countries whose addCountry gave a nonzero id go in here, so the subdivisions of a
    // country that failed to store are skipped below.
    QHash<QString, qint64> countryIds;
    for (const auto& v : *countries) {
        const QJsonObject c = v.toObject();
        const QString code = c.value(QStringLiteral("alpha_2")).toString();
        // common_name is preferred when the entry has one. A name that encodableName turns empty
        // makes the country skipped.
        const QString name = encodableName(
            c.value(c.contains(QStringLiteral("common_name")) ? QStringLiteral("common_name") : QStringLiteral("name"))
                .toString());
        if (code.isEmpty() || name.isEmpty()) {
            continue;
        }
        if (const qint64 id = store.reference().addCountry(code, name)) {
            countryIds.insert(code, id);
        }
    }

    // Counts only provinces actually stored, so a country whose every addProvince failed still
    // gets the fallback below.
    QHash<qint64, int> provinceCount;
    for (const auto& v : *subdivisions) {
        const QJsonObject s = v.toObject();
        if (s.contains(QStringLiteral("parent"))) {
            continue; // only the top level: provinces, states, regions
        }
        const QString code = s.value(QStringLiteral("code")).toString();
        // A code such as "CA-ON" gives "CA", its part before the first '-'. An unknown prefix
        // yields 0 from QHash::value, and the entry is skipped.
        const qint64 countryId = countryIds.value(code.section(QLatin1Char('-'), 0, 0));
        const QString name = encodableName(s.value(QStringLiteral("name")).toString());
        if (countryId == 0 || name.isEmpty()) {
            continue;
        }
        if (store.reference().addProvince(countryId, code, name)) {
            ++provinceCount[countryId];
        }
    }
    // A country without subdivisions still offers one choice, so that its members can join.
    for (const qint64 countryId : std::as_const(countryIds)) {
        if (provinceCount.value(countryId) == 0) {
            // The fallback province has an empty code, so provinceIdByCode in the cities step can
            // never pick it, and its single city comes from the SQL below.
            store.reference().addProvince(countryId, QString(), OtherPlace);
        }
    }

    // Each line is a province code followed by tab-separated city names. An unknown code skips the
    // whole line, while a failed addCity aborts the seed.
    for (const QString& line : readDataLines(QStringLiteral(":/server/data/cities.tsv"))) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        const qint64 provinceId = store.reference().provinceIdByCode(parts.value(0).trimmed());
        if (provinceId == 0) {
            continue;
        }
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString city = encodableName(parts.at(i));
            if (!city.isEmpty() && !store.reference().addCity(provinceId, city)) {
                *error = QStringLiteral("cannot store the cities");
                return false;
            }
        }
    }
    // Where the data file names no city, one general choice stands for the whole province.
    QSqlQuery q(store.database());
    // Every province still without a city, including the fallback provinces just added, gets one
    // city named 'Other', so each province offers at least one city.
    if (!q.exec(QStringLiteral("INSERT INTO cities (province_id, name) SELECT p.id, 'Other' FROM provinces p WHERE "
                               "NOT EXISTS (SELECT 1 FROM cities t WHERE t.province_id = p.id)"))) {
        *error = QStringLiteral("cannot store the cities");
        return false;
    }
    return true;
}

// Each line holds a category, a subcategory and up to five specifics. Lines with fewer than two
// columns are skipped, but an empty or missing file is fatal. addCategory is called for every
// line, so a category repeated over several lines goes through it each time, and its returned id
// carries the subcategory.
bool seedCategories(Store& store, QString* error)
{
    const QStringList lines = readDataLines(QStringLiteral(":/server/data/categories.tsv"));
    if (lines.isEmpty()) {
        *error = QStringLiteral("the built-in category list is missing");
        return false;
    }
    for (const QString& line : lines) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() < 2) {
            continue;
        }
        const qint64 categoryId = store.reference().addCategory(parts.at(0).trimmed());
        Specifics specifics;
        for (int i = 0; i < 5; ++i) {
            // Missing columns come back empty from QStringList::value. A line with only two
            // specifics leaves the last three slots empty.
            specifics[size_t(i)] = parts.value(2 + i).trimmed();
        }
        if (categoryId == 0 || !store.reference().addSubCategory(categoryId, parts.at(1).trimmed(), specifics)) {
            *error = QStringLiteral("cannot store the categories");
            return false;
        }
    }
    return true;
}

// Colour for demoPicture. Each component should stay within 0–255, since the mixed values are
// stored as single bytes.
struct Rgb
{
    int red;
    int green;
    int blue;
};

// Draws a diagonal gradient from `from` at the top-left to `to` at the bottom-right, overlaid with
// a checkerboard of stripe-sized squares. The result is a 24-bit bitmap, stored bottom-up and
// blue-first.
Bitmap demoPicture(int width, int height, Rgb from, Rgb to, int stripe)
{
    // Each row is padded up to a multiple of 4 bytes. Width 480 gives 1440 bytes, already aligned;
    // width 5 gives 15 bytes, rounded to (15+3)/4*4 = 16.
    Bitmap image{width, height, (width * 3 + 3) / 4 * 4, {}};
    image.rows = QByteArray(qsizetype(image.stride) * height, '\0');
    // Integer linear blend with t from 0 to 255. For example, mix(40, 220, 128) = (40*127 +
    // 220*128)/255 = 130.
    const auto mix = [](int a, int b, int t) { return (a * (255 - t) + b * t) / 255; };
    for (int y = 0; y < height; ++y) {
        // Rows are stored from the bottom up, each pixel blue, green, red.
        char* row = image.rows.data() + qsizetype(height - 1 - y) * image.stride;
        for (int x = 0; x < width; ++x) {
            // t never quite reaches 255, because x+y is at most width+height-2. At (479, 359) in a
            // 480×360 picture, t = 838*255/840 = 254.
            const int t = (x + y) * 255 / (width + height);
            // Squares of stripe×stripe pixels alternate between shade 9 and shade 10, which scales
            // the colour to 90% and 100%.
            const int shade = (x / stripe + y / stripe) % 2 == 0 ? 9 : 10;
            row[3 * x] = char(mix(from.blue, to.blue, t) * shade / 10);
            row[3 * x + 1] = char(mix(from.green, to.green, t) * shade / 10);
            row[3 * x + 2] = char(mix(from.red, to.red, t) * shade / 10);
        }
    }
    return image;
}

// One demo listing as UTF-8 C strings. A short specifics initializer leaves the remaining pointers
// null. photos must stay between 0 and 2, because each photo picks its colours from the two-entry
// palette row by slot-1 and 2-slot.
struct DemoListing
{
    const char* category;
    const char* subCategory;
    const char* title;
    const char* description;
    const char* method;
    const char* price;
    const char* each;
    const char* memo;
    std::array<const char*, std::tuple_size_v<Specifics>> specifics;
    bool dispName, allowEmail, dispPhone;
    int photos;
};

// Creates the demo member, then five published listings with generated photos. Any failed step
// sets *error and returns false, so seedStore rolls the whole fill back.
bool seedDemo(Store& store, const SecretBox& box, QString* error)
{
    // reserveName gives 0 when the name cannot be taken. That is checked together with the profile
    // steps below.
    const qint64 id = store.members().reserveName(QString::fromLatin1(DemoUsername));
    MemberProfile p;
    p.username = QString::fromLatin1(DemoUsername);
    p.firstName = QStringLiteral("Dana");
    p.lastName = QStringLiteral("Demo");
    p.country = QStringLiteral("Canada");
    p.provState = QStringLiteral("Ontario");
    p.cityTown = QStringLiteral("Toronto");
    p.email = QStringLiteral("demo@example.org");
    p.phone = QStringLiteral("4165550100");
    p.locatedIn = QStringLiteral("The Annex, near Bathurst station");
    // The password is sealed with the key that Server::start opened, so the demo login works only
    // with that same key file.
    if (id == 0 || !store.members().storeProfile(id, p, box.seal(QString::fromLatin1(DemoPassword))) ||
        !store.members().markVerified(id)) {
        *error = QStringLiteral("cannot store the demo member");
        return false;
    }

    const DemoListing listings[] = {
        {"Vehicles",
         "Cars & Trucks",
         "2012 Honda Civic LX, one owner",
         "Reliable daily driver, winter tires included",
         "Price",
         "6500",
         "",
         "Regular oil changes, records available.\r\nSafety certificate done in March.",
         {"Honda", "Civic LX", "2012", "148000", "Silver"},
         true,
         true,
         true,
         2},
        {"Electronics",
         "Computers",
         "ThinkPad T480 laptop",
         "14 inch, 16 GB memory, 512 GB SSD",
         "Price",
         "450",
         "",
         "Battery holds about five hours.\r\nComes with the charger.",
         {"Lenovo", "Core i5-8350U", "16 GB", "512 GB SSD", "Very good"},
         true,
         true,
         false,
         1},
        {"Home & Garden",
         "Furniture",
         "Solid oak dining table with four chairs",
         "Seats six with the leaf in",
         "Please Contact",
         "",
         "",
         "Pick-up only; the table comes apart for moving.",
         {"Oak", "Good"},
         true,
         false,
         true,
         1},
        {"Sports",
         "Winter Sports",
         "Hockey pucks, official size",
         "Bag of practice pucks, sold by the piece",
         "Each",
         "",
         "2.50",
         "Take as many as you like.",
         {"Pucks", "Official"},
         false,
         true,
         false,
         0},
        {"Sports",
         "Camping",
         "Two-person tent, to swap for a canoe paddle",
         "Used three summers, no holes",
         "Swap",
         "",
         "",
         "Poles and pegs all there.\r\nSmells of campfire, for free.",
         {},
         true,
         true,
         true,
         1},
    };
    // One from/to colour pair per listing, matched by position. It needs at least as many rows as
    // listings has entries.
    const Rgb palette[][2] = {{{40, 90, 160}, {220, 230, 240}},
                              {{60, 60, 60}, {200, 40, 40}},
                              {{130, 80, 30}, {240, 210, 160}},
                              {{20, 20, 20}, {140, 160, 200}},
                              {{30, 120, 60}, {230, 220, 120}}};

    int index = 0;
    for (const DemoListing& d : listings) {
        Listing l;
        // The listing takes its place names from the demo profile. A zero id from create is caught
        // in the check below.
        l.id = store.listings().create(id, QString::fromUtf8(d.category), QString::fromUtf8(d.subCategory), p.country,
                                       p.provState, p.cityTown);
        l.title = QString::fromUtf8(d.title);
        l.description = QString::fromUtf8(d.description);
        l.priceMethod = QString::fromUtf8(d.method);
        l.price = QString::fromUtf8(d.price);
        l.each = QString::fromUtf8(d.each);
        l.memo = QString::fromUtf8(d.memo);
        l.dispName = d.dispName;
        l.allowEmail = d.allowEmail;
        l.dispPhone = d.dispPhone;
        Specifics specifics;
        std::transform(d.specifics.begin(), d.specifics.end(), specifics.begin(),
                       [](const char* text) { return QString::fromUtf8(text); });
        // Details and specifics are written before publish, so the listing is complete when it
        // goes live.
        if (l.id == 0 || !store.listings().updateDetails(l) || !store.listings().updateSpecifics(l.id, specifics) ||
            !store.listings().publish(l.id)) {
            *error = QStringLiteral("cannot store the demo listings");
            return false;
        }
        // Slot 1 blends palette[index][0] into [1] with 40-pixel squares. Slot 2 swaps the colours
        // and uses 56-pixel squares, so the two photos of one listing differ.
        for (int slot = 1; slot <= d.photos; ++slot) {
            const auto jpeg =
                encodeJpeg(demoPicture(480, 360, palette[index][slot - 1], palette[index][2 - slot], 24 + 16 * slot));
            if (!jpeg || !store.listings().setPhoto(l.id, slot, Photo{*jpeg, QByteArray(JpegType)})) {
                *error = QStringLiteral("cannot store the demo photos");
                return false;
            }
        }
        ++index;
    }
    return true;
}

} // namespace

// Returns true at once when the "seeded" flag is already set, so a restart never fills the
// database twice.
bool seedStore(Store& store, const SecretBox& box, const QString& isoCodesDir, bool withDemo, QString* error)
{
    if (!store.meta(QStringLiteral("seeded")).isEmpty()) {
        return true;
    }
    // The terms are read before the transaction starts, so a missing resource fails without
    // touching the database.
    QFile terms(QStringLiteral(":/server/data/terms.txt"));
    if (!terms.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("the built-in terms of use are missing");
        return false;
    }
    // The client shows the text with Windows line breaks.
    QString termsText = wireSafe(QString::fromUtf8(terms.readAll()).trimmed());
    // QIODevice::Text has already turned any CRLF into '\n' on read, so this replace does not
    // double the '\r'.
    termsText.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));

    if (!store.transaction()) {
        *error = QStringLiteral("cannot start the first filling of the database");
        return false;
    }
    // && stops at the first failing step. The "seeded" flag is written last, inside the same
    // transaction.
    const bool ok = seedCategories(store, error) && seedLocations(store, isoCodesDir, error) &&
                    store.setMeta(QStringLiteral("terms"), termsText) && (!withDemo || seedDemo(store, box, error)) &&
                    store.setMeta(QStringLiteral("seeded"), QStringLiteral("1"));
    if (!ok) {
        store.rollback();
        // Some steps, such as setMeta, leave *error untouched. A generic message fills in only
        // when nothing more specific was set, which relies on *error being empty on entry.
        if (error->isEmpty()) {
            *error = QStringLiteral("cannot fill the database");
        }
        return false;
    }
    // A failed commit returns false, and "seeded" stays unset, so the next start tries again.
    return store.commit();
}

} // namespace hq::server
