#include "app/clientprogram.h"
#include "connection/session.h"
#include "seed.h"
#include "server.h"
#include "uisupport/recordingprompts.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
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
    QWidget* main = topLevel(QStringLiteral("frmMain"));
    QVERIFY(!login->isVisible());
    QCOMPARE(m_client->session().registry().activeWindowName(), QStringLiteral("Main"));
    QVERIFY(control<QLabel>(main, "lblWelcome")->text().startsWith(QStringLiteral("Welcome ")));
    QVERIFY(control<QLabel>(main, "lblLocation")->text().startsWith(QStringLiteral("in ")));

    // The list conversation fills every row, then the window comes back to life.
    auto* list = control<QTreeWidget>(main, "lvMyListings");
    auto* search = control<QLineEdit>(main, "txtSearch");
    QTRY_VERIFY_WITH_TIMEOUT(search->isEnabled() && list->topLevelItemCount() > 1, 10000);
    const int rows = list->topLevelItemCount();
    for (int i = 0; i < rows; ++i) {
        QVERIFY2(!list->topLevelItem(i)->text(1).isEmpty(), "every row has its title");
    }

    // The server narrows the list by the search text.
    QTest::keyClicks(search, QStringLiteral("thinkpad"));
    QTest::keyClick(search, Qt::Key_Return);
    QTRY_VERIFY(search->isEnabled() && list->topLevelItemCount() == 1);
    QVERIFY(list->topLevelItem(0)->text(1).contains(QStringLiteral("ThinkPad")));
    const QString doomed = list->topLevelItem(0)->text(0);

    // Viewing opens the listing's page on the web host.
    control<QPushButton>(main, "cmdView")->click();
    QCOMPARE(m_prompts->opened.size(), 1);
    QCOMPARE(m_prompts->opened.first().path(), QStringLiteral("/listings/%1.htm").arg(doomed));

    // Deleting it, confirmed, leaves it out of the refreshed list.
    m_prompts->answerNext(ui::Answer::Yes);
    control<QPushButton>(main, "cmdDelete")->click();
    QTRY_VERIFY(search->isEnabled());
    QTRY_COMPARE(list->topLevelItemCount(), 0);
    search->clear();
    QTest::keyClick(search, Qt::Key_Return);
    QTRY_VERIFY(search->isEnabled() && list->topLevelItemCount() == rows - 1);

    // Logging out brings back an empty login window.
    m_prompts->answerNext(ui::Answer::Yes);
    control<QToolButton>(main, "picLogout")->click();
    QTRY_VERIFY(login->isVisible());
    QVERIFY(!topLevel(QStringLiteral("frmMain")));
    QCOMPARE(control<QLineEdit>(login, "txtUsername")->text(), QString());
    QCOMPARE(control<QLineEdit>(login, "txtPassword")->text(), QString());
    QCOMPARE(m_client->session().registry().activeWindowName(), QStringLiteral("Client"));
    QVERIFY(m_client->session().currentMember.username.isEmpty());
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
