// The store on both of its databases, from one table of cases: SQLite (a file) and PostgreSQL (the
// private one that CTest starts for the run).
#include "store.h"
#include "testpostgres.h"

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

using hq::server::Listing;
using hq::server::Photo;
using hq::server::Store;

class TestStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void migrationsApplyOnceAndRefuseANewerSchema_data() { backends(); }
    void migrationsApplyOnceAndRefuseANewerSchema();
    void instancesStartingTogetherMigrateOnce_data() { backends(); }
    void instancesStartingTogetherMigrateOnce();
    void namesCompareWithoutLetterCase_data() { backends(); }
    void namesCompareWithoutLetterCase();
    void valuesAreBoundNeverSpliced_data() { backends(); }
    void valuesAreBoundNeverSpliced();
    void statementsWorkAgainAfterAFailedTransaction_data() { backends(); }
    void statementsWorkAgainAfterAFailedTransaction();
    void insertsGiveTheirIdsAndIgnoreDuplicates_data() { backends(); }
    void insertsGiveTheirIdsAndIgnoreDuplicates();
    void aListingKeepsEveryFieldAndItsRowShowsItsOwn_data() { backends(); }
    void aListingKeepsEveryFieldAndItsRowShowsItsOwn();
    void photosKeepEveryByteAndReplaceTheirSlot_data() { backends(); }
    void photosKeepEveryByteAndReplaceTheirSlot();
    void deletingAMemberTakesItsListingsAndPhotos_data() { backends(); }
    void deletingAMemberTakesItsListingsAndPhotos();
    void unverifiedNamesAreGivenUpByAge_data() { backends(); }
    void unverifiedNamesAreGivenUpByAge();

    void anEarlierSqliteFileIsTakenUp();
    void sqliteTurnsToWalBesideAnotherWriter();
    void unusableUrlsAreRefusedWithoutThePassword_data();
    void unusableUrlsAreRefusedWithoutThePassword();

private:
    static void backends();
    // The location of a fresh, empty database for the current row.
    QString freshLocation();
    // A fresh database of the current row, opened.
    void openFresh(Store& store);

    QTemporaryDir m_dir;
    int m_files = 0;
};

void TestStore::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestStore::backends()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

QString TestStore::freshLocation()
{
    QFETCH(bool, postgres);
    if (!postgres) {
        return m_dir.filePath(QStringLiteral("store%1.sqlite").arg(++m_files));
    }
    QString url;
    bool ready = false;
    [&] {
        HQ_REQUIRE_POSTGRES(url);
        ready = true;
    }();
    return ready ? url : QString();
}

void TestStore::openFresh(Store& store)
{
    const QString location = freshLocation();
    if (location.isEmpty()) {
        return; // the helper has failed or skipped the test
    }
    QString error;
    QVERIFY2(store.open(location, &error), qPrintable(error));
}

#define OPEN_FRESH(store)                                                                                              \
    openFresh(store);                                                                                                  \
    if (QTest::currentTestFailed() || !store.database().isOpen())                                                      \
        return;

void TestStore::migrationsApplyOnceAndRefuseANewerSchema()
{
    const QString location = freshLocation();
    if (location.isEmpty()) {
        return;
    }
    QString error;
    {
        Store store;
        QVERIFY2(store.open(location, &error), qPrintable(error));
        QVERIFY(Store::latestSchemaVersion(store.dialect()) >= 1);
        QCOMPARE(store.schemaVersion(), Store::latestSchemaVersion(store.dialect()));
        QVERIFY(store.members().reserveName(QStringLiteral("kept")) > 0);
    }
    {
        // A second start finds the schema current and applies nothing again.
        Store store;
        QVERIFY2(store.open(location, &error), qPrintable(error));
        QVERIFY(store.members().byName(QStringLiteral("kept")).has_value());
        QSqlQuery q(store.database());
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM schema_version")) && q.next());
        QCOMPARE(q.value(0).toInt(), Store::latestSchemaVersion(store.dialect()));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO schema_version (version, applied_at) VALUES (999, 'later')")));
    }
    // A database that a newer release has moved on is left alone.
    Store store;
    QVERIFY(!store.open(location, &error));
    QVERIFY2(error.contains(QLatin1String("999")) && error.contains(QLatin1String("newer")), qPrintable(error));
}

void TestStore::instancesStartingTogetherMigrateOnce()
{
    const QString location = freshLocation();
    if (location.isEmpty()) {
        return;
    }
    // Each thread opens its own connection, as an instance would, all on a fresh database at once.
    constexpr int Instances = 4;
    QList<QFuture<QString>> starts;
    for (int i = 0; i < Instances; ++i) {
        starts << QtConcurrent::run([location] {
            Store store;
            QString error;
            return store.open(location, &error) ? QString() : error;
        });
    }
    for (auto& start : starts) {
        QCOMPARE(start.result(), QString());
    }
    Store store;
    QString error;
    QVERIFY2(store.open(location, &error), qPrintable(error));
    QSqlQuery q(store.database());
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT version) FROM schema_version")) && q.next());
    QCOMPARE(q.value(0).toInt(), Store::latestSchemaVersion(store.dialect()));
    QCOMPARE(q.value(1).toInt(), q.value(0).toInt());
}

void TestStore::namesCompareWithoutLetterCase()
{
    Store store;
    OPEN_FRESH(store);
    const qint64 id = store.members().reserveName(QStringLiteral("MixedCase"));
    QVERIFY(id > 0);
    QCOMPARE(store.members().reserveName(QStringLiteral("mIXEDcASE")), 0);
    const auto found = store.members().byName(QStringLiteral("MIXEDCASE"));
    QVERIFY(found.has_value());
    QCOMPARE(found->id, id);
    QCOMPARE(found->profile.username, QStringLiteral("MixedCase"));
    QVERIFY(store.members().reserveName(QStringLiteral("MixedCase2")) > 0);
}

void TestStore::valuesAreBoundNeverSpliced()
{
    Store store;
    OPEN_FRESH(store);
    const QString hostile = QStringLiteral("o'brien\"); DROP TABLE members; -- ? $1 :name \\");
    const qint64 member = store.members().reserveName(hostile);
    QVERIFY(member > 0);
    QCOMPARE(store.members().byName(hostile)->profile.username, hostile);
    const qint64 id = store.listings().create(member, QStringLiteral("Cat"), QStringLiteral("Sub"), QStringLiteral("C"),
                                              QStringLiteral("P"), QStringLiteral("T"));
    QVERIFY(id > 0);
    Listing l = *store.listings().byId(id);
    l.title = hostile;
    l.description = QStringLiteral("line one\r\nline two ") + QString(QChar(0x00e9));
    QVERIFY(store.listings().updateDetails(l));
    const Listing back = *store.listings().byId(id);
    QCOMPARE(back.title, l.title);
    QCOMPARE(back.description, l.description);
    QVERIFY(store.members().byId(member).has_value());
}

void TestStore::statementsWorkAgainAfterAFailedTransaction()
{
    Store store;
    OPEN_FRESH(store);
    const qint64 id = store.members().reserveName(QStringLiteral("before"));
    QVERIFY(id > 0);
    QVERIFY(store.members().byId(id).has_value());
    // On PostgreSQL everything after a failure in a transaction is refused until it ends: a statement
    // first met there cannot be prepared, and one met before must not be lost with it.
    QVERIFY(store.transaction());
    QSqlQuery failing(store.database());
    QVERIFY(!failing.exec(QStringLiteral("SELECT no_such_column FROM members")));
    store.members().byName(QStringLiteral("before"));
    store.members().byId(id);
    store.rollback();
    const auto byName = store.members().byName(QStringLiteral("BEFORE"));
    QVERIFY(byName.has_value());
    QCOMPARE(byName->id, id);
    QCOMPARE(store.members().byId(id)->profile.username, QStringLiteral("before"));
    QCOMPARE(store.members().reserveName(QStringLiteral("after")) > 0, true);
    QCOMPARE(store.members().byName(QStringLiteral("after"))->profile.username, QStringLiteral("after"));
}

// Every field read back into its own place, from the whole listing, its row in the list and the list
// searched: each value differs, so that two columns read in each other's place show.
void TestStore::aListingKeepsEveryFieldAndItsRowShowsItsOwn()
{
    Store store;
    OPEN_FRESH(store);
    const qint64 member = store.members().reserveName(QStringLiteral("seller"));
    Listing l;
    l.id = store.listings().create(member, QStringLiteral("Category"), QStringLiteral("Sub"), QStringLiteral("Country"),
                                   QStringLiteral("Province"), QStringLiteral("Town"));
    QVERIFY(l.id > 0);
    l.memberId = member;
    l.country = QStringLiteral("Country");
    l.provState = QStringLiteral("Province");
    l.cityTown = QStringLiteral("Town");
    l.category = QStringLiteral("Other category");
    l.subCategory = QStringLiteral("Other sub");
    l.title = QStringLiteral("Title");
    l.description = QStringLiteral("Description");
    l.priceMethod = QStringLiteral("Method");
    l.price = QStringLiteral("12");
    l.each = QStringLiteral("3");
    l.memo = QStringLiteral("Memo");
    l.specifics = {QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3"), QStringLiteral("s4"),
                   QStringLiteral("s5")};
    l.dispName = true;
    l.allowEmail = false;
    l.dispPhone = true;
    QVERIFY(store.listings().update(l) && store.listings().publish(l.id));

    const Listing back = *store.listings().byId(l.id);
    const auto fields = [](const Listing& x) {
        return QStringList{QString::number(x.id),
                           QString::number(x.memberId),
                           x.country,
                           x.provState,
                           x.cityTown,
                           x.category,
                           x.subCategory,
                           x.title,
                           x.description,
                           x.priceMethod,
                           x.price,
                           x.each,
                           x.memo}
               << QList<QString>(x.specifics.begin(), x.specifics.end())
               << QStringLiteral("%1%2%3").arg(int(x.dispName)).arg(int(x.allowEmail)).arg(int(x.dispPhone));
    };
    QCOMPARE(fields(back), fields(l));
    QVERIFY(back.published && back.createdAt.isValid() && back.publishedAt >= back.createdAt);
    QCOMPARE(store.listings().ofMember(member).value(0).memo, l.memo);

    const auto rowFields = [](const Listing& x) {
        return QStringList{QString::number(x.id),
                           QString::number(x.memberId),
                           x.title,
                           x.category,
                           x.priceMethod,
                           x.price,
                           x.each,
                           QString::number(int(x.published)),
                           x.publishedAt.toString(Qt::ISODateWithMs)};
    };
    QCOMPARE(rowFields(*store.listings().listRow(l.id)), rowFields(back));
    // The search reads the description and the sub-category too, and still shows only the row.
    for (const QString& search :
         {QStringLiteral("title"), QStringLiteral("ESCRIPT"), QStringLiteral("other c"), QStringLiteral("her sub")}) {
        const QList<Listing> rows = store.listings().listRowsOf(member, search);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rowFields(rows.first()), rowFields(back));
        QVERIFY(rows.first().memo.isEmpty() && rows.first().description.isEmpty());
    }
    QVERIFY(store.listings().listRowsOf(member, QStringLiteral("Memo")).isEmpty());
}

void TestStore::insertsGiveTheirIdsAndIgnoreDuplicates()
{
    Store store;
    OPEN_FRESH(store);
    const qint64 country = store.reference().addCountry(QStringLiteral("CA"), QStringLiteral("Canada"));
    QVERIFY(country > 0);
    QCOMPARE(store.reference().addCountry(QStringLiteral("CA"), QStringLiteral("Canada")), 0);
    const qint64 province = store.reference().addProvince(country, QStringLiteral("CA-ON"), QStringLiteral("Ontario"));
    QVERIFY(province > 0);
    QCOMPARE(store.reference().addProvince(country, QStringLiteral("CA-ON"), QStringLiteral("Ontario")), 0);
    QCOMPARE(store.reference().provinceIdByCode(QStringLiteral("CA-ON")), province);
    QVERIFY(store.reference().addCity(province, QStringLiteral("Toronto")));
    QVERIFY(store.reference().addCity(province, QStringLiteral("Toronto"))); // already there: nothing to do
    const qint64 category = store.reference().addCategory(QStringLiteral("Cars"));
    QVERIFY(category > 0);
    QCOMPARE(store.reference().addCategory(QStringLiteral("Cars")), category);
    QVERIFY(store.reference().addSubCategory(category, QStringLiteral("Sedans"), {QStringLiteral("Make")}));
    QVERIFY(store.reference().addSubCategory(category, QStringLiteral("Sedans"), {QStringLiteral("Year")}));
    QSqlQuery q(store.database());
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*), MAX(spec1) FROM subcategories")) && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toString(), QStringLiteral("Year"));

    const qint64 member = store.members().reserveName(QStringLiteral("poster"));
    QList<qint64> ids;
    for (int i = 0; i < 3; ++i) {
        ids << store.listings().create(member, QStringLiteral("Cars"), QStringLiteral("Sedans"),
                                       QStringLiteral("Canada"), QStringLiteral("Ontario"), QStringLiteral("Toronto"));
        QVERIFY(ids.last() > 0);
    }
    QCOMPARE(store.listings().countOf(member), 3);
    const QList<Listing> listed = store.listings().ofMember(member);
    QCOMPARE(listed.size(), 3);
    QCOMPARE(listed.first().id, ids.last()); // newest first
    QCOMPARE(listed.last().id, ids.first());
    QCOMPARE(listed.first().priceMethod, QStringLiteral("Price"));
    QVERIFY(store.listings().publish(ids.first()));
    const QDateTime published = store.listings().listRow(ids.first())->publishedAt;
    QVERIFY(published.isValid());
    QVERIFY(store.listings().publish(ids.first()));
    QCOMPARE(store.listings().listRow(ids.first())->publishedAt, published); // published once
}

void TestStore::photosKeepEveryByteAndReplaceTheirSlot()
{
    Store store;
    OPEN_FRESH(store);
    const qint64 member = store.members().reserveName(QStringLiteral("photographer"));
    const qint64 id = store.listings().create(member, QStringLiteral("C"), QStringLiteral("S"), QStringLiteral("X"),
                                              QStringLiteral("Y"), QStringLiteral("Z"));
    QByteArray every;
    for (int i = 0; i < 256 * 8; ++i) {
        every.append(char(i % 256));
    }
    every += QByteArray(600 * 1024, '\0'); // a large one, zeros and all
    QVERIFY(store.listings().setPhoto(id, 2, Photo{every, "image/jpeg"}));
    QVERIFY(store.listings().setPhoto(id, 4, Photo{"first", "image/png"}));
    QVERIFY(store.listings().setPhoto(id, 4, Photo{"second", "image/jpeg"}));
    QCOMPARE(store.listings().photoSlots(id), (QList<int>{2, 4}));
    QCOMPARE(store.listings().photo(id, 2)->bytes, every);
    QCOMPARE(store.listings().photo(id, 4)->bytes, QByteArray("second"));
    QCOMPARE(store.listings().photo(id, 4)->mimeType, QByteArray("image/jpeg"));
    QCOMPARE(store.listings().photoCountOf(member), 2);
    QVERIFY(!store.listings().setPhoto(id, 5, Photo{"x", "image/jpeg"}));
    QVERIFY(store.listings().clearPhoto(id, 2));
    QVERIFY(!store.listings().photo(id, 2).has_value());
}

void TestStore::deletingAMemberTakesItsListingsAndPhotos()
{
    Store store;
    OPEN_FRESH(store);
    const qint64 member = store.members().reserveName(QStringLiteral("leaving"));
    const qint64 other = store.members().reserveName(QStringLiteral("staying"));
    const qint64 id = store.listings().create(member, QStringLiteral("C"), QStringLiteral("S"), QStringLiteral("X"),
                                              QStringLiteral("Y"), QStringLiteral("Z"));
    const qint64 kept = store.listings().create(other, QStringLiteral("C"), QStringLiteral("S"), QStringLiteral("X"),
                                                QStringLiteral("Y"), QStringLiteral("Z"));
    QVERIFY(store.listings().setPhoto(id, 1, Photo{"a", "image/jpeg"}));
    QVERIFY(store.listings().setPhoto(kept, 1, Photo{"b", "image/jpeg"}));
    QVERIFY(store.members().remove(member));
    QVERIFY(!store.listings().byId(id).has_value());
    QVERIFY(!store.listings().photo(id, 1).has_value());
    QVERIFY(store.listings().byId(kept).has_value());
    QVERIFY(store.listings().photo(kept, 1).has_value());
    QVERIFY(!store.members().remove(member));
}

void TestStore::unverifiedNamesAreGivenUpByAge()
{
    Store store;
    OPEN_FRESH(store);
    const qint64 verified = store.members().reserveName(QStringLiteral("verified"));
    QVERIFY(store.members().markVerified(verified));
    const qint64 pending = store.members().reserveName(QStringLiteral("pending"));
    QVERIFY(pending > 0);
    QCOMPARE(store.members().deleteUnverifiedBefore(QDateTime::currentDateTimeUtc().addSecs(-60)), 0);
    QCOMPARE(store.members().deleteUnverifiedBefore(QDateTime::currentDateTimeUtc().addSecs(60)), 1);
    QVERIFY(!store.members().byId(pending).has_value());
    QVERIFY(store.members().byId(verified).has_value());
}

// A file made before migrations were counted holds the first schema without its version.
void TestStore::sqliteTurnsToWalBesideAnotherWriter()
{
    // Another connection writes to a file not yet in WAL mode, as a second store starting beside the
    // first one does; SQLite then refuses the switch at once rather than waiting.
    const QString path = m_dir.filePath(QStringLiteral("writing.sqlite"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (a INTEGER)")));
        QVERIFY(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
        auto opened = QtConcurrent::run([path] {
            Store store;
            QString error;
            return store.open(path, &error) ? QString() : error;
        });
        QTest::qWait(300);
        QVERIFY(q.exec(QStringLiteral("COMMIT")));
        QCOMPARE(opened.result(), QString());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
}

void TestStore::anEarlierSqliteFileIsTakenUp()
{
    const QString path = m_dir.filePath(QStringLiteral("earlier.sqlite"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("earlier"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE members (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT "
                                      "NULL UNIQUE COLLATE NOCASE, password BLOB, first_name TEXT NOT NULL DEFAULT '', "
                                      "last_name TEXT NOT NULL DEFAULT '', country TEXT NOT NULL DEFAULT '', "
                                      "prov_state TEXT NOT NULL DEFAULT '', city_town TEXT NOT NULL DEFAULT '', email "
                                      "TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL DEFAULT '', located_in TEXT NOT "
                                      "NULL DEFAULT '', stored INTEGER NOT NULL DEFAULT 0, verified INTEGER NOT NULL "
                                      "DEFAULT 0, logged_in INTEGER NOT NULL DEFAULT 0, verify_code TEXT NOT NULL "
                                      "DEFAULT '', created_at TEXT NOT NULL, last_login_at TEXT)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO members (username, created_at) VALUES ('old', 'then')")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("earlier"));
    Store store;
    QString error;
    QVERIFY2(store.open(path, &error), qPrintable(error));
    QCOMPARE(store.schemaVersion(), Store::latestSchemaVersion(Store::Dialect::SQLite));
    QVERIFY(store.members().byName(QStringLiteral("OLD")).has_value());
}

void TestStore::unusableUrlsAreRefusedWithoutThePassword_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("says");
    QTest::newRow("no database") << QStringLiteral("postgresql://user:s3cret@localhost/") << QStringLiteral("names no");
    QTest::newRow("option that spills into others")
        << QStringLiteral("postgresql://user:s3cret@localhost/db?sslmode=require%20host%3Devil")
        << QStringLiteral("not allowed");
    QTest::newRow("password as an option")
        << QStringLiteral("postgresql://user@localhost/db?password=s3cret") << QStringLiteral("not allowed");
    QTest::newRow("nobody listening")
        << QStringLiteral("postgresql://user:s3cret@/db?host=%1/none").arg(QDir::tempPath())
        << QStringLiteral("cannot open");
}

void TestStore::unusableUrlsAreRefusedWithoutThePassword()
{
    QFETCH(QString, url);
    QFETCH(QString, says);
    Store store;
    QString error;
    QVERIFY(!store.open(url, &error));
    QVERIFY2(error.contains(says), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1String("s3cret")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
