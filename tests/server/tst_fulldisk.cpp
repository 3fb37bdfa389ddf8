// A full disk under the data folder: a small tmpfs that the test mounts there and fills to the last
// byte, then empties again, while the service runs on.
#include "seed.h"
#include "testclient.h"
#include "testserver.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>

#include <unistd.h>

namespace {

const QString Demo = QString::fromLatin1(hq::server::DemoUsername);
const QString DemoPassword = QString::fromLatin1(hq::server::DemoPassword);

QStringList editOf(qint64 listing, const QString& title)
{
    return {QString::number(listing),
            QStringLiteral("Pets"),
            QStringLiteral("<Select>"),
            title,
            QStringLiteral("d"),
            QStringLiteral("Price"),
            QStringLiteral("5"),
            QString(),
            QStringLiteral("m"),
            QString(),
            QString(),
            QString(),
            QString(),
            QString(),
            QStringLiteral("False"),
            QStringLiteral("False"),
            QStringLiteral("False")};
}

// Writes until the file system refuses a byte more; the file is unbuffered, so that a refusal shows.
bool fill(QFile& filler)
{
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    for (const qsizetype size : {qsizetype{1} << 20, qsizetype{4096}, qsizetype{1}}) {
        const QByteArray chunk(size, 'x');
        for (int i = 0; i < 1024 && filler.write(chunk) == size; ++i) {
        }
    }
    return filler.write("x", 1) != 1;
}

} // namespace

class TestFullDisk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aWriteThatFailsIsNeverAcknowledgedAndSpaceHealsIt_data();
    void aWriteThatFailsIsNeverAcknowledgedAndSpaceHealsIt();
};

void TestFullDisk::aWriteThatFailsIsNeverAcknowledgedAndSpaceHealsIt_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("answer");
    // Rows that the request adds once it is stored.
    QTest::addColumn<QString>("stored");
    QTest::newRow("an edit") << true << QStringLiteral("EL_EDITLISTING") << editOf(0, QStringLiteral("written"))
                             << QStringLiteral("EL_LISTINGUPDATED")
                             << QStringLiteral("SELECT COUNT(*) FROM listings WHERE title = 'written'");
    QTest::newRow("a new listing") << true << QStringLiteral("NL_ADDLISTING")
                                   << QStringList{Demo,
                                                  QStringLiteral("Canada"),
                                                  QStringLiteral("Ontario"),
                                                  QStringLiteral("Toronto"),
                                                  QStringLiteral("Electronics"),
                                                  QStringLiteral("Phones")}
                                   << QStringLiteral("NL_LISTINGADDED")
                                   << QStringLiteral("SELECT COUNT(*) FROM listings");
    // A free name that cannot be reserved is not called taken.
    QTest::newRow("a new member's name") << false << QStringLiteral("NM_CHECKUSERNAME")
                                         << QStringList{QStringLiteral("newcomer")} << QStringLiteral("NM_USEREXSIST-N")
                                         << QStringLiteral("SELECT COUNT(*) FROM members WHERE username = 'newcomer'");
}

void TestFullDisk::aWriteThatFailsIsNeverAcknowledgedAndSpaceHealsIt()
{
    QFETCH(bool, loggedIn);
    QFETCH(QString, code);
    QFETCH(QStringList, fields);
    QFETCH(QString, answer);
    QFETCH(QString, stored);
    TestServer server;
    const QString dir = server.dataDir();
    if (::geteuid() != 0 ||
        QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=32m,mode=0700"), QStringLiteral("tmpfs"), dir}) != 0) {
        QSKIP("mounting a small tmpfs on the data folder is not permitted here (it needs root); a full disk is not "
              "tried");
    }
    const auto unmount = qScopeGuard([&] {
        server.stop();
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), dir});
    });
    QVERIFY2(server.start(), qPrintable(server.lastError));
    hq::server::Store& store = server.server().store();
    if (code == QLatin1String("EL_EDITLISTING")) {
        fields[0] = QString::number(store.listings().listRowsOf(store.members().byName(Demo)->id, {}).constFirst().id);
    }
    const auto count = [&] {
        QSqlQuery q(store.database());
        return q.exec(stored) && q.next() ? q.value(0).toInt() : -1;
    };
    const int before = count();
    QVERIFY(before >= 0);
    const auto connect = [&] {
        auto client = std::make_unique<TestClient>(server.mainPort());
        if (loggedIn &&
            client->request(QStringLiteral("LOGIN"), {Demo, DemoPassword}).code() != QLatin1String("LOGINGOOD")) {
            return std::unique_ptr<TestClient>();
        }
        return client;
    };
    auto client = connect();
    QVERIFY(client);
    // Nothing left in the write-ahead log's file to write into, and not a byte free.
    QSqlQuery checkpoint(store.database());
    QVERIFY(checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) && checkpoint.next());
    QCOMPARE(checkpoint.value(0).toInt(), 0);
    checkpoint.finish();
    QFile filler(dir + QStringLiteral("/filler"));
    QVERIFY(fill(filler));

    // Not answered, and its connection closes, for the client to connect again; nothing was stored.
    client->send(code, fields);
    QVERIFY(client->waitForDisconnected());
    QVERIFY(!client->next(0));
    QCOMPARE(count(), before);
    // What needs no writing is served all along.
    QCOMPARE(httpGet(server.webPort(), QStringLiteral("/IntPro.txt")).status, 200);

    // Space back: the same request is answered and stored, with no restart.
    filler.close();
    QVERIFY(filler.remove());
    client = connect();
    QVERIFY(client);
    QCOMPARE(client->request(code, fields).code(), answer);
    QCOMPARE(count(), before + 1);
}

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
