#include "app/clientprogram.h"
#include "connection/session.h"
#include "seed.h"
#include "server.h"
#include "uisupport/recordingprompts.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace hq;

namespace {

QWidget* topLevel(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

template <typename T> T* control(QWidget* window, const char* name)
{
    return window ? window->findChild<T*>(QLatin1String(name)) : nullptr;
}

QStringList sortedIds(const QTreeWidget* list)
{
    QStringList ids;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        ids << list->topLevelItem(row)->text(0);
    }
    ids.sort();
    return ids;
}

// Counts the times a control comes back enabled: a window that went inactive for a refresh and has
// finished it.
class EnabledAgain final : public QObject
{
public:
    explicit EnabledAgain(QWidget* control)
        : m_control(control)
    {
        control->installEventFilter(this);
    }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_control && event->type() == QEvent::EnabledChange && m_control->isEnabled()) {
            ++m_count;
        }
        return false;
    }

private:
    QWidget* m_control;
    int m_count = 0;
};

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void refusedLoginIsReported();
    void memberLogsInManagesListingsAndLogsOut();

private:
    void startClient();
    QWidget* logIn(const QString& user, const QString& password);

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<server::Server> m_server;
    std::unique_ptr<test::RecordingPrompts> m_prompts;
    std::unique_ptr<app::ClientProgram> m_client;
};

void TestEndToEnd::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    server::ServerConfig config;
    config.dataDir = m_data->path();
    config.webPort = 0;
    config.mainPort = 0;
    config.photoPort = 0;
    m_server = std::make_unique<server::Server>(config);
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
    startClient();
}

void TestEndToEnd::cleanup()
{
    m_client.reset();
    m_server.reset();
    m_prompts.reset();
    m_data.reset();
}

void TestEndToEnd::startClient()
{
    m_prompts = std::make_unique<test::RecordingPrompts>();
    connection::Endpoints endpoints;
    endpoints.webHost = QStringLiteral("127.0.0.1:%1").arg(m_server->webPort());
    endpoints.mainPort = m_server->mainPort();
    endpoints.photoPort = m_server->photoPort();
    m_client = std::make_unique<app::ClientProgram>(endpoints, m_prompts.get());
    m_client->start();
    QWidget* login = topLevel(QStringLiteral("frmClient"));
    QVERIFY(login);
    QTRY_VERIFY_WITH_TIMEOUT(control<QLineEdit>(login, "txtUsername")->isEnabled(), 10000);
    QTRY_VERIFY(login->isEnabled());
}

QWidget* TestEndToEnd::logIn(const QString& user, const QString& password)
{
    QWidget* login = topLevel(QStringLiteral("frmClient"));
    auto* name = control<QLineEdit>(login, "txtUsername");
    auto* secret = control<QLineEdit>(login, "txtPassword");
    name->clear();
    secret->clear();
    QTest::keyClicks(name, user);
    QTest::keyClicks(secret, password);
    QTest::keyClick(secret, Qt::Key_Return);
    return login;
}

void TestEndToEnd::refusedLoginIsReported()
{
    logIn(QString::fromLatin1(server::DemoUsername), QStringLiteral("wrong"));
    QTRY_COMPARE(m_prompts->shown.size(), 1);
    QCOMPARE(m_prompts->shown.first().title, QStringLiteral("Error"));
    QCOMPARE(m_prompts->shown.first().text,
             QStringLiteral("The Usename and/or Password was not a match to our database, please try again."));
    QVERIFY(!topLevel(QStringLiteral("frmMain")));
}

void TestEndToEnd::memberLogsInManagesListingsAndLogsOut()
{
    QWidget* login = logIn(QString::fromLatin1(server::DemoUsername), QString::fromLatin1(server::DemoPassword));
    QTRY_VERIFY_WITH_TIMEOUT(topLevel(QStringLiteral("frmMain")), 10000);
    QPointer<QWidget> main = topLevel(QStringLiteral("frmMain"));
    QVERIFY(!login->isVisible());
    QCOMPARE(m_client->session().registry().activeWindowName(), QStringLiteral("Main"));
    const QString welcome = control<QLabel>(main, "lblWelcome")->text();
    const QString location = control<QLabel>(main, "lblLocation")->text();
    QVERIFY(welcome.startsWith(QStringLiteral("Welcome ")));
    QVERIFY(location.startsWith(QStringLiteral("in ")));

    // The list conversation fills every row, then the window comes back to life.
    auto* list = control<QTreeWidget>(main, "lvMyListings");
    auto* search = control<QLineEdit>(main, "txtSearch");
    QTRY_VERIFY_WITH_TIMEOUT(search->isEnabled() && list->topLevelItemCount() > 1, 10000);
    const QStringList all = sortedIds(list);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QVERIFY2(!list->topLevelItem(i)->text(1).isEmpty(), "every row has its title");
    }

    // The server narrows the list by the search text.
    EnabledAgain refreshed(search);
    QTest::keyClicks(search, QStringLiteral("thinkpad"));
    QTest::keyClick(search, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(refreshed.count(), 1, 10000);
    QCOMPARE(list->topLevelItemCount(), 1);
    QVERIFY(list->topLevelItem(0)->text(1).contains(QStringLiteral("ThinkPad")));
    const QString doomed = list->topLevelItem(0)->text(0);

    // Viewing opens the listing's page on the web host.
    control<QPushButton>(main, "cmdView")->click();
    QCOMPARE(m_prompts->opened.size(), 1);
    QCOMPARE(m_prompts->opened.first().path(), QStringLiteral("/listings/%1.htm").arg(doomed));

    // Deleting it, confirmed: the server's answer refreshes the window, and the listing is gone from
    // the whole list.
    m_prompts->answerNext(ui::Answer::Yes);
    control<QPushButton>(main, "cmdDelete")->click();
    QTRY_COMPARE_WITH_TIMEOUT(refreshed.count(), 2, 10000);
    QCOMPARE(list->topLevelItemCount(), 0);
    search->clear();
    QTest::keyClick(search, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(refreshed.count(), 3, 10000);
    QStringList left = all;
    left.removeOne(doomed);
    QCOMPARE(sortedIds(list), left);

    // Logging out brings back an empty login window.
    m_prompts->answerNext(ui::Answer::Yes);
    control<QToolButton>(main, "picLogout")->click();
    QTRY_VERIFY(login->isVisible());
    QTRY_VERIFY(main.isNull());
    QVERIFY(!topLevel(QStringLiteral("frmMain")));
    QCOMPARE(control<QLineEdit>(login, "txtUsername")->text(), QString());
    QCOMPARE(control<QLineEdit>(login, "txtPassword")->text(), QString());
    QCOMPARE(m_client->session().registry().activeWindowName(), QStringLiteral("Client"));
    QVERIFY(m_client->session().currentMember.username.isEmpty());

    // Logging in again in the same run opens a fresh main window with the greeting and the list.
    logIn(QString::fromLatin1(server::DemoUsername), QString::fromLatin1(server::DemoPassword));
    QTRY_VERIFY_WITH_TIMEOUT(topLevel(QStringLiteral("frmMain")), 10000);
    QWidget* again = topLevel(QStringLiteral("frmMain"));
    QVERIFY(!login->isVisible());
    QCOMPARE(m_client->session().currentMember.username, QString::fromLatin1(server::DemoUsername));
    QCOMPARE(control<QLabel>(again, "lblWelcome")->text(), welcome);
    QCOMPARE(control<QLabel>(again, "lblLocation")->text(), location);
    auto* newList = control<QTreeWidget>(again, "lvMyListings");
    auto* newSearch = control<QLineEdit>(again, "txtSearch");
    QCOMPARE(newSearch->text(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(newSearch->isEnabled() && newList->topLevelItemCount() == left.size(), 10000);
    QCOMPARE(sortedIds(newList), left);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
