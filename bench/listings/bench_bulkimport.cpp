// Many listings at once against the reference service in-process, on loopback:
//  1. checking a 1,000-row file without photos (reading it, asking the service for its categories,
//     sub-categories and specifics, and checking every row), which should take under a second;
//  2. posting a batch, against the least time the protocol allows: each photo's own pace (25 ms to
//     compress, then 50 ms after the header, after each 1,024-byte chunk, before and after the
//     trailer, and after closing) plus one measured round trip for each message that is answered.
//     The goal is within 3 % of that.
#include "account/loginwindow.h"
#include "app/clientprogram.h"
#include "bulk/core/catalogueasker.h"
#include "bulk/core/csvreader.h"
#include "bulk/core/listingimport.h"
#include "bulk/core/outboxposter.h"
#include "connection/session.h"
#include "listings/core/addedlistings.h"
#include "photos/core/photoreduction.h"
#include "seed.h"
#include "server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

using namespace hq;

namespace {

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

QByteArray carRow(int n, const QString& photo)
{
    QStringList fields{QStringLiteral("Car %1").arg(n)};
    for (const char* word : {"Vehicles", "Cars & Trucks", "Runs well", "Price", "4500", "Two owners", "Mazda", "3",
                             "2015", "98000", "Red", "no"}) {
        fields << QString::fromUtf8(word);
    }
    return bulk::writeCsvRecord(fields << photo);
}

const QByteArray Header = "Title,Category,Sub-Category,Description,Method,Price,Memo,Specific 1,Specific 2,"
                          "Specific 3,Specific 4,Specific 5,Display Phone,Photo 1\r\n";

// One round trip of a small answered request, the median of many. It is asked through the queue of
// answers the outbox uses, which holds the list messages' handlers.
double roundTripMs(listings::AddedListings& added)
{
    QList<double> times;
    bool answered = false;
    QObject owner;
    for (int i = 0; i < 200; ++i) {
        answered = false;
        QElapsedTimer clock;
        clock.start();
        added.askList(
            &owner, listings::AddedListings::Asked::Specifics,
            protocol::encode(protocol::LoadSpecifics{protocol::ListingFamily::NewListing, QStringLiteral("Vehicles"),
                                                     QStringLiteral("Cars & Trucks")}),
            [&answered](const QStringList&, const auto&) { answered = true; });
        waitFor([&answered] { return answered; }, 5000);
        times << double(clock.nsecsElapsed()) / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir data;
    QTemporaryDir files;
    server::ServerConfig config;
    config.dataDir = data.path();
    config.webPort = 0;
    config.mainPort = 0;
    config.photoPort = 0;
    server::Server service(config);
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "the service did not start: %s\n", qPrintable(error));
        return 1;
    }
    connection::Endpoints endpoints;
    endpoints.webHost = QStringLiteral("127.0.0.1:%1").arg(service.webPort());
    endpoints.mainPort = service.mainPort();
    endpoints.photoPort = service.photoPort();
    app::ClientProgram client(endpoints);
    client.start();
    QWidget& login = client.loginWindow();
    auto* name = login.findChild<QLineEdit*>(QStringLiteral("txtUsername"));
    auto* password = login.findChild<QLineEdit*>(QStringLiteral("txtPassword"));
    if (!waitFor([name] { return name->isEnabled(); }, 10000)) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    name->setText(QString::fromLatin1(server::DemoUsername));
    password->setText(QString::fromLatin1(server::DemoPassword));
    login.findChild<QPushButton*>(QStringLiteral("cmdLogin"))->click();
    connection::ClientSession& session = client.session();
    if (!waitFor([&client] { return client.mainWindow() != nullptr; }, 10000)) {
        std::fprintf(stderr, "no login\n");
        return 1;
    }
    waitFor([] { return false; }, 500);

    // 1. Checking 1,000 rows.
    QByteArray thousand = Header;
    for (int n = 0; n < 1000; ++n) {
        thousand += carRow(n, {});
    }
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        bulk::ImportFile file = bulk::readImportFile(thousand, files.path());
        const double readMs = double(clock.nsecsElapsed()) / 1e6;
        bulk::CatalogueAsker asker(session, *client.services().addedListings);
        bool done = false;
        QObject::connect(&asker, &bulk::CatalogueAsker::done, &asker, [&done] { done = true; });
        asker.ask(file.rows);
        waitFor([&done] { return done; }, 10000);
        for (bulk::ImportRow& row : file.rows) {
            bulk::checkWithCatalogue(row, asker.catalogue());
        }
        const qsizetype faults = std::count_if(file.rows.begin(), file.rows.end(),
                                               [](const bulk::ImportRow& row) { return !row.isPostable(); });
        std::printf("check 1,000 rows: %.1f ms (reading %.1f ms), %d faults%s\n", double(clock.nsecsElapsed()) / 1e6,
                    readMs, int(faults), done ? "" : ", the service did not answer");
    }

    // 2. Posting: three rows without photos and two with a 320x240 photo (about 225 chunks each).
    const double rtt = roundTripMs(*client.services().addedListings);
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 200));
    image.save(files.filePath(QStringLiteral("car.jpg")), "JPG", 95);
    const int photoBytes = 54 + 320 * 240 * 3;
    QByteArray batch = Header;
    const QStringList photos{QString(), QStringLiteral("car.jpg"), QString(), QStringLiteral("car.jpg"), QString()};
    for (int n = 0; n < photos.size(); ++n) {
        batch += carRow(n, photos.at(n));
    }
    const bulk::ImportFile file = bulk::readImportFile(batch, files.path());
    bulk::MemberOutbox outbox(session, *client.services().addedListings, QString(), session.currentMember().username);
    QList<bulk::OutboxRow> rows;
    for (const bulk::ImportRow& row : file.rows) {
        rows.append(bulk::OutboxRow{row.line, row.listing, row.photos, bulk::RowStep::Waiting, {}});
    }
    outbox.outbox().replace(rows, QStringLiteral("bench"));
    QElapsedTimer clock;
    clock.start();
    outbox.poster().start();
    waitFor([&outbox] { return !outbox.poster().isPosting(); }, 120000);
    const double actual = double(clock.nsecsElapsed()) / 1e6;

    // Answered messages: add, details, specifics and publish for every row, and each photo's request.
    int photoCount = 0;
    for (const QString& photo : photos) {
        photoCount += photo.isEmpty() ? 0 : 1;
    }
    const int answered = 4 * int(photos.size()) + photoCount;
    const int chunks = (photoBytes + 1023) / 1024;
    const double photoPace = 25.0 + 50.0 * (chunks + 4);
    const double minimum = photoCount * photoPace + answered * rtt;
    int posted = 0;
    for (const bulk::OutboxRow& row : outbox.outbox().rows()) {
        posted += row.step == bulk::RowStep::Posted ? 1 : 0;
    }
    std::printf("post %d rows (%d photos of %d chunks): %.0f ms; least the protocol allows %.0f ms (%d answered "
                "messages at %.2f ms); ratio %.4f (goal at most 1.03); %d posted\n",
                int(photos.size()), photoCount, chunks, actual, minimum, answered, rtt, actual / minimum, posted);
    return 0;
}
