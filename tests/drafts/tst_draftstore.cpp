/*
 * Tests the draft store and the draft writer. DraftStore keeps one JSON file per draft in a
 * per-member folder under a root. newest() returns the most recent readable draft for a member,
 * window and key, and renames files it cannot read aside instead of deleting them. Each test gets
 * a fresh QTemporaryDir from init and drops it in cleanup, and calls waitForWrites before looking
 * at files on disk. DraftWriter gathers changes and takes one snapshot when they stop or on flush.
 * Depending on the snapshot's kind, it then writes, skips or removes its own slot. The profile and
 * listing JSON conversions are checked for round trips and for leaving the password out.
 */
#include "drafts/core/draftcontent.h"
#include "drafts/core/draftstore.h"
#include "drafts/core/draftwriter.h"
#include "listings/core/listingdraft.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace hq;
using drafts::Draft;
using drafts::DraftStore;
using drafts::DraftWriter;

namespace {

// Builds a Draft, leaving its sixth member default-constructed.
Draft draftOf(const QString& window, const QString& key, const QString& slot, const QDateTime& written,
              const QJsonObject& fields)
{
    return Draft{window, key, slot, written, fields, {}};
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty bytes, so a missing file and an empty one look
    // the same here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString& folder)
{
    // Hidden files are listed too, so dot-named files in the folder count toward the totals below.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class DraftStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A fresh root for each test, so no files carry over from one test to the next.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    void writtenDraftIsReadBackForItsOwnerOnly();
    void newestOfSeveralSlotsIsOffered();
    void unreadableDraftIsSetAsideNotDeleted_data();
    void unreadableDraftIsSetAsideNotDeleted();
    void draftOfAnotherMemberOrListingIsPassedOver();
    void profileDraftHoldsNoPassword();
    void listingDraftRoundTrips();
    void writerWritesOnceAfterTheLastChange();
    void writerRemovesWhatIsNotWorthKeeping();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void DraftStoreTest::writtenDraftIsReadBackForItsOwnerOnly()
{
    DraftStore store(m_dir->path());
    const QDateTime written = QDateTime::currentDateTimeUtc();
    const Draft draft = draftOf("EditListing", "17", "s1", written, {{"title", "Bike"}});
    store.write("alice", draft);
    store.waitForWrites();

    const QString path = store.filePath("alice", draft);
    QVERIFY(QFileInfo::exists(path));
    // Of the owner, group and other bits, only owner read and owner write may be set on the draft
    // file.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFileInfo(path).permissions() & (others | QFileDevice::ReadOwner | QFileDevice::WriteOwner),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QFileDevice::Permissions folder = QFileInfo(store.memberFolder("alice")).permissions();
    // Group and others may not read the member folder, and others may not enter it; others may
    // neither read nor enter the root.
    QVERIFY(!(folder & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther)));
    QVERIFY(!(QFileInfo(m_dir->path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ExeOther)));
    // No typed name becomes part of a path.
    QVERIFY(!path.contains(QStringLiteral("alice")));

    // The file starts with a format string and the current FormatVersion; a file with a different
    // version is treated as unreadable, as the later-version row shows.
    const QJsonObject root = QJsonDocument::fromJson(readAll(path)).object();
    QCOMPARE(root.value("format").toString(), QStringLiteral("hollowquay-draft"));
    QCOMPARE(root.value("version").toInt(), drafts::FormatVersion);

    const std::optional<Draft> read = store.newest("alice", "EditListing", "17");
    QVERIFY(read);
    QCOMPARE(read->fields.value("title").toString(), QStringLiteral("Bike"));
    QCOMPARE(read->slot, QStringLiteral("s1"));
    QCOMPARE(read->written, written);
    // newest matches member, window and key together; changing any one of them finds nothing.
    QVERIFY(!store.newest("bob", "EditListing", "17"));
    QVERIFY(!store.newest("alice", "EditListing", "18"));
    QVERIFY(!store.newest("alice", "NewListing", QString()));

    store.remove("alice", draft);
    store.waitForWrites();
    QVERIFY(!QFileInfo::exists(path));
}

void DraftStoreTest::newestOfSeveralSlotsIsOffered()
{
    DraftStore store(m_dir->path());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Slots are written out of time order; newest goes by the written time, not by slot name or
    // write order.
    store.write("alice", draftOf("NewListing", {}, "b", now.addSecs(-60), {{"title", "older"}}));
    store.write("alice", draftOf("NewListing", {}, "a", now, {{"title", "newer"}}));
    store.write("alice", draftOf("NewListing", {}, "c", now.addSecs(-120), {{"title", "oldest"}}));
    const std::optional<Draft> read = store.newest("alice", "NewListing", {});
    QVERIFY(read);
    QCOMPARE(read->fields.value("title").toString(), QStringLiteral("newer"));
}

void DraftStoreTest::unreadableDraftIsSetAsideNotDeleted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not JSON") << QByteArray("{\"format\": \"hollowquay-dr");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a later version") << QByteArray(R"({"format":"hollowquay-draft","version":2,"member":"alice",)"
                                                   R"("window":"NewListing","key":"","slot":"x",)"
                                                   R"("written":"2026-01-01T00:00:00.000Z","fields":{}})");
    QTest::newRow("fields not an object") << QByteArray(R"({"format":"hollowquay-draft","version":1,"member":"alice",)"
                                                        R"("window":"NewListing","key":"","slot":"x",)"
                                                        R"("written":"2026-01-01T00:00:00.000Z","fields":[]})");
    // A slot that holds path steps makes the file unreadable even when the rest is well formed.
    QTest::newRow("a slot that could name a path")
        << QByteArray(R"({"format":"hollowquay-draft","version":1,"member":"alice","window":"NewListing","key":"",)"
                      R"("slot":"../../x","written":"2026-01-01T00:00:00.000Z","fields":{}})");
}

void DraftStoreTest::unreadableDraftIsSetAsideNotDeleted()
{
    QFETCH(QByteArray, bytes);
    DraftStore store(m_dir->path());
    const Draft good = draftOf("NewListing", {}, "good", QDateTime::currentDateTimeUtc(), {{"title", "kept"}});
    store.write("alice", good);
    store.waitForWrites();
    // The path a draft in slot "bad" would have; writeFile puts the raw bytes there without going
    // through serialize.
    const QString path = store.filePath("alice", draftOf("NewListing", {}, "bad", {}, {}));
    QVERIFY(DraftStore::writeFile(store.memberFolder("alice"), path, bytes));
    // Read before newest runs, because the aside name carries this time in UTC as
    // yyyyMMdd'T'HHmmss'Z'.
    const QDateTime modified = QFileInfo(path).lastModified().toUTC();

    // The broken file does not stop newest from returning the good draft.
    const std::optional<Draft> read = store.newest("alice", "NewListing", {});
    QVERIFY(read);
    QCOMPARE(read->fields.value("title").toString(), QStringLiteral("kept"));
    QVERIFY(!QFileInfo::exists(path));
    const QString aside = path + QStringLiteral(".unreadable-") + modified.toString("yyyyMMdd'T'HHmmss'Z'");
    QVERIFY2(QFileInfo::exists(aside), qPrintable(entries(store.memberFolder("alice")).join(' ')));
    QCOMPARE(readAll(aside), bytes);
    // Set aside once: the next look neither finds nor moves it again.
    QVERIFY(store.newest("alice", "NewListing", {}));
    // Two files remain, the good draft and the aside copy; a second move would leave three.
    QCOMPARE(entries(store.memberFolder("alice")).size(), 2);
}

void DraftStoreTest::draftOfAnotherMemberOrListingIsPassedOver()
{
    DraftStore store(m_dir->path());
    const Draft bobs = draftOf("EditListing", "17", "s1", QDateTime::currentDateTimeUtc(), {{"title", "Bob's"}});
    store.write("bob", bobs);
    store.waitForWrites();
    // Bob's file copied into Alice's folder under the name hers would have.
    const QString alicePath = store.filePath("alice", bobs);
    QVERIFY(DraftStore::writeFile(store.memberFolder("alice"), alicePath, readAll(store.filePath("bob", bobs))));
    // newest checks the member recorded inside the file, so the copy is not offered.
    QVERIFY(!store.newest("alice", "EditListing", "17"));
    // It is not unreadable, only not hers: it stays where it is.
    QVERIFY(QFileInfo::exists(alicePath));

    // A draft of listing 18 renamed to where listing 17's would be is not listing 17's.
    const Draft other = draftOf("EditListing", "18", "s2", QDateTime::currentDateTimeUtc(), {{"title", "18"}});
    // serialize records key 18 inside the file, while its name says 17; newest goes by the key
    // inside, so nothing is offered.
    QVERIFY(DraftStore::writeFile(store.memberFolder("alice"),
                                  store.filePath("alice", draftOf("EditListing", "17", "s2", {}, {})),
                                  DraftStore::serialize("alice", other)));
    QVERIFY(!store.newest("alice", "EditListing", "17"));
}

void DraftStoreTest::profileDraftHoldsNoPassword()
{
    protocol::MemberProfile profile;
    profile.username = "alice";
    profile.password = "s3cret-pass";
    profile.firstName = "Alice";
    profile.cityTown = "Ottawa";
    profile.phone = "6135550100";
    const QJsonObject fields = drafts::profileToJson(profile);
    const QByteArray bytes =
        DraftStore::serialize("alice", draftOf("EditProfile", {}, "p", QDateTime::currentDateTimeUtc(), fields));
    // profileToJson leaves the password out, so it never reaches the serialized bytes.
    QVERIFY(!bytes.contains("s3cret-pass"));
    const protocol::MemberProfile back = drafts::profileFromJson(fields);
    QVERIFY(back.password.isEmpty());
    QCOMPARE(back.firstName, profile.firstName);
    QCOMPARE(back.cityTown, profile.cityTown);
    QCOMPARE(back.phone, profile.phone);
}

void DraftStoreTest::listingDraftRoundTrips()
{
    listings::ListingDraft draft;
    listings::ListingRecord& l = draft.listing;
    l.category = "Vehicles";
    l.subCategory = "Cars & Trucks";
    // The title holds ¦ and the memo holds 5000 non-ASCII characters plus a newline, so the JSON
    // must carry both back unchanged.
    l.title = "Red ¦ hatchback";
    l.memo = QString(5000, QChar(u'é')) + "\nend";
    l.priceMethod = "Each";
    l.each = "25";
    l.specifics = {"Mazda", "", "2015", "", "Red"};
    l.allowEmail = true;
    draft.option = 1;
    // Empty photo entries are kept in place, so the list keeps both its length and each photo's
    // position.
    draft.photos = QStringList{"", "/photos/side.jpg", "", ""};

    const std::optional<Draft> parsed = DraftStore::parse(DraftStore::serialize(
        "alice", draftOf("NewListing", {}, "n", QDateTime::currentDateTimeUtc(), listings::listingToJson(draft))));
    QVERIFY(parsed);
    const listings::ListingDraft back = listings::listingFromJson(parsed->fields);
    QCOMPARE(back.listing.title, l.title);
    QCOMPARE(back.listing.memo, l.memo);
    QCOMPARE(back.listing.each, l.each);
    QCOMPARE(back.listing.specifics, l.specifics);
    QCOMPARE(back.listing.allowEmail, true);
    // displayName was never set and reads back as false.
    QCOMPARE(back.listing.displayName, false);
    QCOMPARE(back.option, 1);
    QCOMPARE(back.photos, draft.photos);

    // Values of the wrong kind read as empty, never as something else.
    const listings::ListingDraft odd = listings::listingFromJson({{"title", 5}, {"option", 9}, {"photos", "x"}});
    QVERIFY(odd.listing.title.isEmpty());
    // An option of 9 reads back as -1, and a string given for photos reads back as an empty list.
    QCOMPARE(odd.option, -1);
    QVERIFY(odd.photos.isEmpty());
}

void DraftStoreTest::writerWritesOnceAfterTheLastChange()
{
    DraftStore store(m_dir->path());
    int taken = 0;
    // The snapshot callback counts its calls and returns a Write snapshot whose title is the
    // count.
    DraftWriter writer(store, "alice", "NewListing", {}, [&taken] {
        ++taken;
        return DraftWriter::Snapshot{DraftWriter::Snapshot::Kind::Write, {{"title", QString::number(taken)}}};
    });
    // Fifty changes in a row only mark the writer pending; no snapshot is taken yet.
    for (int i = 0; i < 50; ++i) {
        writer.changed();
    }
    QVERIFY(writer.isPending());
    QCOMPARE(taken, 0);
    // Allows up to five seconds for the changes to settle; the fifty changes end in a single
    // snapshot.
    QTRY_VERIFY_WITH_TIMEOUT(!writer.isPending(), 5000);
    QCOMPARE(taken, 1);
    store.waitForWrites();
    const std::optional<Draft> read = store.newest("alice", "NewListing", {});
    QVERIFY(read);
    // The draft on disk is in the writer's own slot.
    QCOMPARE(read->slot, writer.slot());

    // A window that goes writes what is waiting at once.
    writer.changed();
    writer.flush();
    QCOMPARE(taken, 2);
    QVERIFY(!writer.isPending());
    // A flush with nothing pending takes no snapshot.
    writer.flush();
    QCOMPARE(taken, 2);
}

void DraftStoreTest::writerRemovesWhatIsNotWorthKeeping()
{
    DraftStore store(m_dir->path());
    auto kind = DraftWriter::Snapshot::Kind::Write;
    DraftWriter writer(store, "alice", "EditProfile", {}, [&kind] {
        return DraftWriter::Snapshot{kind, {{"firstName", "A"}}};
    });
    // Someone else's draft of the same window stays whatever this writer does.
    const Draft kept = draftOf("EditProfile", {}, "kept", QDateTime::currentDateTimeUtc().addSecs(-600), {});
    store.write("alice", kept);

    writer.changed();
    writer.flush();
    store.waitForWrites();
    const QString own = store.filePath("alice", draftOf("EditProfile", {}, writer.slot(), {}, {}));
    QVERIFY(QFileInfo::exists(own));

    // A Skip snapshot leaves the existing file in place.
    kind = DraftWriter::Snapshot::Kind::Skip;
    writer.changed();
    writer.flush();
    store.waitForWrites();
    QVERIFY(QFileInfo::exists(own));

    // A Remove snapshot deletes only this writer's own slot.
    kind = DraftWriter::Snapshot::Kind::Remove;
    writer.changed();
    writer.flush();
    store.waitForWrites();
    QVERIFY(!QFileInfo::exists(own));

    kind = DraftWriter::Snapshot::Kind::Write;
    writer.changed();
    writer.flush();
    const QString before = writer.slot();
    // discard after a flushed write removes that file and gives up the slot; the other draft,
    // written earlier, is left alone.
    writer.discard();
    store.waitForWrites();
    QVERIFY(!QFileInfo::exists(own));
    QVERIFY(QFileInfo::exists(store.filePath("alice", kept)));
    // Changes after a discard start a draft of their own.
    writer.changed();
    writer.flush();
    store.waitForWrites();
    // A new slot name shows that the writer did not reuse the discarded slot.
    QVERIFY(writer.slot() != before);
    QVERIFY(QFileInfo::exists(store.filePath("alice", draftOf("EditProfile", {}, writer.slot(), {}, {}))));
}

QTEST_GUILESS_MAIN(DraftStoreTest)
#include "tst_draftstore.moc"
