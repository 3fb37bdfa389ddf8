// Lines that journald reads with their priority, so that `journalctl -p warning` shows what matters:
// only when standard error is the journal's stream.
#include "journal.h"
#include "logging.h"
#include "testtool.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using hq::server::logLines;

class TestJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesCarryTheirPriority_data();
    void linesCarryTheirPriority();
    void aWarningAndAnOrdinaryLineThroughTheServicesLogging();
    void theServiceInTheJournal();
};

void TestJournal::linesCarryTheirPriority_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("journal");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("info") << int(QtInfoMsg) << true << "listening" << QByteArray("<6>listening\n");
    QTest::newRow("warning") << int(QtWarningMsg) << true << "database: gone" << QByteArray("<4>database: gone\n");
    QTest::newRow("error") << int(QtCriticalMsg) << true << "cannot start" << QByteArray("<3>cannot start\n");
    QTest::newRow("debug") << int(QtDebugMsg) << true << "x" << QByteArray("<7>x\n");
    // journald makes each line a message: the second line keeps the priority too.
    QTest::newRow("two lines") << int(QtWarningMsg) << true << "a\nb" << QByteArray("<4>a\n<4>b\n");
    QTest::newRow("no journal") << int(QtWarningMsg) << false << "a" << QByteArray("a\n");
}

void TestJournal::linesCarryTheirPriority()
{
    QFETCH(int, type);
    QFETCH(bool, journal);
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(logLines(QtMsgType(type), text, journal), expected);
}

// Standard error made a file whose device and inode JOURNAL_STREAM names, as systemd starts the
// service: what its logging categories say arrives with the priority of each.
void TestJournal::aWarningAndAnOrdinaryLineThroughTheServicesLogging()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("stderr"));
    const int file = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(file >= 0);
    struct stat st = {};
    QCOMPARE(::fstat(file, &st), 0);
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(file, 2);
    ::close(file);
    qputenv("JOURNAL_STREAM",
            QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino)));
    const QtMessageHandler before = hq::server::installLogHandler();
    qCInfo(lcService) << "listening";
    qCWarning(lcLimits) << "over the limits";
    qInstallMessageHandler(before);
    qunsetenv("JOURNAL_STREAM");
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);

    QFile read(log);
    QVERIFY(read.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = read.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith("<6>") && lines.at(0).endsWith("listening"), lines.at(0).constData());
    QVERIFY2(lines.at(1).startsWith("<4>") && lines.at(1).endsWith("over the limits"), lines.at(1).constData());
}

// The service itself, with its standard error a stream whose device and inode JOURNAL_STREAM names,
// as systemd starts it: an ordinary line and a warning through its logging, and a refusal to start.
void TestJournal::theServiceInTheJournal()
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    // Open to others: the service makes it private and says so (an ordinary line)...
    QVERIFY(QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString log = dir.filePath(QStringLiteral("stderr"));
    QFile(log).open(QIODevice::WriteOnly);
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(log).constData(), &st), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino));
    // ... and a database that cannot be opened is an error that stops it.
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(log);
    p.start(QStringLiteral(HQ_SERVER_BINARY),
            {QStringLiteral("--data"), data, QStringLiteral("--database"), dir.filePath(QStringLiteral("no/such.db")),
             QStringLiteral("--main-port"), QStringLiteral("1"), QStringLiteral("--web-port"), QStringLiteral("2")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    QFile read(log);
    QVERIFY(read.open(QIODevice::ReadOnly));
    const QByteArray lines = read.readAll();
    QVERIFY2(lines.contains("<6>made the data folder"), lines.constData());
    QVERIFY2(lines.contains("<3>hollowquay-server: cannot open the database"), lines.constData());
    for (const QByteArray& line : lines.trimmed().split('\n')) {
        QVERIFY2(line.startsWith('<'), line.constData());
    }

    // A stream that is not the journal's (a redirected child inherits the variable) gets no prefixes.
    env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("1:1"));
    const ToolRun plain =
        runTool({QStringLiteral("admin"), QStringLiteral("--data"), data, QStringLiteral("members")}, env);
    QCOMPARE(plain.exitCode, 1);
    QVERIFY2(plain.err.startsWith(QLatin1String("hollowquay-server admin: ")), qPrintable(plain.err));
}

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
