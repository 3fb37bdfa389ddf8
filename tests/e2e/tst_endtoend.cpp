/*
 * Drives the whole client program against a real service started in a temporary directory, acting
 * only through named widgets, keys and clicks the way a member would. Each test gets a fresh data
 * directory, service and client from init, and cleanup tears them down in the opposite order. A
 * recording prompts object receives the client's questions and messages: it keeps every title and
 * text shown and every page opened, and hands out queued answers, so the tests read results from
 * it rather than from dialogs. The scenarios cover a refused login, a member's search, view,
 * delete and logout cycle, and a new member's join, e-mailed verification and profile edit.
 */
#include "app/clientprogram.h"
#include "connection/session.h"
#include "seed.h"
#include "server.h"
#include "uisupport/enabledwatch.h"
#include "uisupport/livesession.h"
#include "uisupport/recordingprompts.h"
#include "uisupport/windowlookup.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

using namespace hq;
using testsupport::choose;
using testsupport::control;
using testsupport::topLevel;

namespace {

// Reads the display text of one cell of the list's model; in the checks below, column 0 holds a
// listing's id and column 1 its title.
QString cell(const QTreeView* list, int row, int column)
{
    return list->model()->index(row, column).data().toString();
}

// Collects the ids in column 0 and sorts them, so two lists can be compared whatever order their
// rows arrive in.
QStringList sortedIds(const QTreeView* list)
{
    QStringList ids;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        ids << cell(list, row, 0);
    }
    ids.sort();
    return ids;
}

// Waits until the list offers the entry, then picks it.
bool pickWhenOffered(QComboBox* list, const QString& entry)
{
    // Combo entries arrive from the service asynchronously, so this polls for up to ten seconds;
    // it returns true only when the entry appeared and, once chosen, is the current text.
    if (!QTest::qWaitFor([&] { return list->findText(entry) >= 0; }, 10000)) {
        return false;
    }
    return choose(list, entry) && list->currentText() == entry;
}

// Clears the box, then types the text key by key, so the widget gets real key events as from a
// member rather than one programmatic setText.
void retype(QLineEdit* box, const QString& text)
{
    box->clear();
    QTest::keyClicks(box, text);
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
    void newMemberJoinsVerifiesAndEditsTheProfile();

private:
    void startClient();
    QWidget* logIn(const QString& user, const QString& password);

    // Owned in this order: the directory the service stores in, the service, the prompts the
    // client reports to, and the client.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<server::Server> m_server;
    std::unique_ptr<test::RecordingPrompts> m_prompts;
    std::unique_ptr<app::ClientProgram> m_client;
};

// If the service cannot start, the test stops here with the service's own error text.
void TestEndToEnd::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    QString error;
    m_server = testsupport::startService(m_data->path(), &error);
    QVERIFY2(m_server, qPrintable(error));
    startClient();
}

// The client goes first because it holds a plain pointer to the prompts and talks to the service;
// the directory goes last because the service was started on its path.
void TestEndToEnd::cleanup()
{
    m_client.reset();
    m_server.reset();
    m_prompts.reset();
    m_data.reset();
}

// A new prompts object for each client, so counts of shown messages start at zero; the login
// window must exist and loginAlive must hold before any test types into it.
void TestEndToEnd::startClient()
{
    m_prompts = std::make_unique<test::RecordingPrompts>();
    m_client = testsupport::startClient(*m_server, m_prompts.get());
    QVERIFY(topLevel(QStringLiteral("frmClient")));
    QVERIFY(testsupport::loginAlive());
}

// Both boxes are cleared first so a second login in the same run does not add to what is left
// there; Return in the password box submits. The login window is returned so later steps can watch
// its visibility.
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

// The demo user with a wrong password: exactly one prompt, titled Error with the refusal text, and
// no main window.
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
    // On success the login window is only hidden, not destroyed: the same pointer is checked again
    // after logout.
    QWidget* login = logIn(QString::fromLatin1(server::DemoUsername), QString::fromLatin1(server::DemoPassword));
    QTRY_VERIFY_WITH_TIMEOUT(topLevel(QStringLiteral("frmMain")), 10000);
    // Held as a QPointer so the test can see the main window being destroyed on logout.
    QPointer<QWidget> main = topLevel(QStringLiteral("frmMain"));
    QVERIFY(!login->isVisible());
    QCOMPARE(m_client->session().registry().activeWindowName(), QStringLiteral("Main"));
    const QString welcome = control<QLabel>(main, "lblWelcome")->text();
    const QString location = control<QLabel>(main, "lblLocation")->text();
    QVERIFY(welcome.startsWith(QStringLiteral("Welcome ")));
    QVERIFY(location.startsWith(QStringLiteral("in ")));

    // The list conversation fills every row, then the window comes back to life.
    auto* list = control<QTreeView>(main, "lvMyListings");
    auto* search = control<QLineEdit>(main, "txtSearch");
    // The search box stays disabled while the list fills; waiting for it to be enabled with more
    // than one row means the first refresh has finished.
    QTRY_VERIFY_WITH_TIMEOUT(search->isEnabled() && list->model()->rowCount() > 1, 10000);
    const QStringList all = sortedIds(list);
    for (int i = 0; i < list->model()->rowCount(); ++i) {
        QVERIFY2(!cell(list, i, 1).isEmpty(), "every row has its title");
    }

    // The server narrows the list by the search text.
    int refreshed = 0;
    // The callback raises refreshed each time the watch reports on the search box; the test waits
    // for 1, 2 and 3 in turn: the search, the refresh after the delete, and the cleared search.
    const testsupport::EnabledWatch refreshes(search, [&refreshed] { ++refreshed; });
    QTest::keyClicks(search, QStringLiteral("thinkpad"));
    QTest::keyClick(search, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(refreshed, 1, 10000);
    QCOMPARE(list->model()->rowCount(), 1);
    QVERIFY(cell(list, 0, 1).contains(QStringLiteral("ThinkPad")));
    // The one row matching the search; its id is both the page opened below and the listing
    // deleted.
    const QString doomed = cell(list, 0, 0);

    // Viewing opens the listing's page on the web host.
    control<QPushButton>(main, "cmdView")->click();
    // Compared without waiting, so the click records the page at once.
    QCOMPARE(m_prompts->opened.size(), 1);
    QCOMPARE(m_prompts->opened.first().path(), QStringLiteral("/listings/%1.htm").arg(doomed));

    // Deleting it, confirmed: the server's answer refreshes the window, and the listing is gone from
    // the whole list.
    m_prompts->answerNext(ui::Answer::Yes);
    // The queued Yes answers the delete confirmation; since only the matching row was listed, the
    // refreshed list is empty.
    control<QPushButton>(main, "cmdDelete")->click();
    QTRY_COMPARE_WITH_TIMEOUT(refreshed, 2, 10000);
    QCOMPARE(list->model()->rowCount(), 0);
    // An empty search asks for the whole list again, which must equal the first full list without
    // the deleted id.
    search->clear();
    QTest::keyClick(search, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(refreshed, 3, 10000);
    QStringList left = all;
    left.removeOne(doomed);
    QCOMPARE(sortedIds(list), left);

    // Logging out brings back an empty login window.
    m_prompts->answerNext(ui::Answer::Yes);
    // The queued Yes confirms logging out: the main window is destroyed, and the login window
    // returns with both boxes empty and no member in the session.
    control<QToolButton>(main, "picLogout")->click();
    QTRY_VERIFY(login->isVisible());
    QTRY_VERIFY(main.isNull());
    QVERIFY(!topLevel(QStringLiteral("frmMain")));
    QCOMPARE(control<QLineEdit>(login, "txtUsername")->text(), QString());
    QCOMPARE(control<QLineEdit>(login, "txtPassword")->text(), QString());
    QCOMPARE(m_client->session().registry().activeWindowName(), QStringLiteral("Client"));
    QVERIFY(m_client->session().currentMember().username.isEmpty());

    // Logging in again in the same run opens a fresh main window with the greeting and the list.
    logIn(QString::fromLatin1(server::DemoUsername), QString::fromLatin1(server::DemoPassword));
    // The new main window shows the same greeting and location as the first and an empty search
    // box, and it lists the ids left after the delete.
    QTRY_VERIFY_WITH_TIMEOUT(topLevel(QStringLiteral("frmMain")), 10000);
    QWidget* again = topLevel(QStringLiteral("frmMain"));
    QVERIFY(!login->isVisible());
    QCOMPARE(m_client->session().currentMember().username, QString::fromLatin1(server::DemoUsername));
    QCOMPARE(control<QLabel>(again, "lblWelcome")->text(), welcome);
    QCOMPARE(control<QLabel>(again, "lblLocation")->text(), location);
    auto* newList = control<QTreeView>(again, "lvMyListings");
    auto* newSearch = control<QLineEdit>(again, "txtSearch");
    QCOMPARE(newSearch->text(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(newSearch->isEnabled() && newList->model()->rowCount() == left.size(), 10000);
    QCOMPARE(sortedIds(newList), left);
}

void TestEndToEnd::newMemberJoinsVerifiesAndEditsTheProfile()
{
    // Joining: the terms, a free name, the profile.
    QWidget* login = topLevel(QStringLiteral("frmClient"));
    // Clicking the member label opens the new-member wizard in place of the login window; Next is
    // pressed only after the terms text has arrived from the service.
    QTest::mouseClick(control<QLabel>(login, "lblMember"), Qt::LeftButton);
    QTRY_VERIFY(topLevel(QStringLiteral("frmNewMember")));
    QWidget* wizard = topLevel(QStringLiteral("frmNewMember"));
    QVERIFY(!login->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!control<QTextEdit>(wizard, "rtbTermsofuse")->toPlainText().isEmpty(), 10000);
    auto* next = control<QPushButton>(wizard, "cmdNext");
    next->click();
    QTest::keyClicks(control<QLineEdit>(wizard, "txtUsername"), QStringLiteral("newbie"));
    next->click();
    // The second Next checks the name with the service; the test waits only for the start of the
    // answer, not for whether the name is free.
    QTRY_VERIFY_WITH_TIMEOUT(control<QLabel>(wizard, "lblMessage3")->text().startsWith("The username newbie is "),
                             10000);

    // The lists fill from the service; the member picks each level once the one above has loaded it.
    QVERIFY(pickWhenOffered(control<QComboBox>(wizard, "cboCountry"), QStringLiteral("Canada")));
    // Province and city lists fill only after the level above is chosen, so each pick waits for
    // its entry in turn.
    QVERIFY(pickWhenOffered(control<QComboBox>(wizard, "cboProvState"), QStringLiteral("Ontario")));
    QVERIFY(pickWhenOffered(control<QComboBox>(wizard, "cboCityTown"), QStringLiteral("Toronto")));
    const QString password = QStringLiteral("Start123");
    retype(control<QLineEdit>(wizard, "txtPassword"), password);
    retype(control<QLineEdit>(wizard, "txtConfirmPassword"), password);
    retype(control<QLineEdit>(wizard, "txtFirstName"), QStringLiteral("Nina"));
    retype(control<QLineEdit>(wizard, "txtLastName"), QStringLiteral("Newman"));
    retype(control<QLineEdit>(wizard, "txtLocatedIn"), QStringLiteral("The Annex"));
    retype(control<QLineEdit>(wizard, "txtEmail"), QStringLiteral("nina@example.com"));
    retype(control<QLineEdit>(wizard, "txtPhone"), QStringLiteral("4165550100"));
    next->click();
    // The third Next sends the profile; the button reads Done once the service has taken it, and
    // no message may have been shown by then.
    QTRY_COMPARE_WITH_TIMEOUT(next->text(), QStringLiteral("Done"), 10000);
    QVERIFY(m_prompts->shown.isEmpty());
    next->click();
    QTRY_VERIFY(login->isVisible());
    QVERIFY(!topLevel(QStringLiteral("frmNewMember")));

    // The code the service mailed by hand.
    QFile outbox(m_server->outboxPath());
    // The service writes each verification mail as a line in its outbox file; the code is the run
    // of non-space characters after code=.
    QVERIFY(outbox.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch mailed =
        QRegularExpression(QStringLiteral("VERIFY to=<nina@example.com> user=newbie code=(\\S+)"))
            .match(QString::fromUtf8(outbox.readAll()));
    QVERIFY(mailed.hasMatch());
    const QString code = mailed.captured(1);

    // The first login asks for it; a wrong one is refused, the right one logs the member in.
    logIn(QStringLiteral("newbie"), password);
    // The first login of an unverified member opens the verification window and disables the login
    // window instead of opening the main window.
    QTRY_VERIFY_WITH_TIMEOUT(topLevel(QStringLiteral("frmEverify")), 10000);
    QWidget* verification = topLevel(QStringLiteral("frmEverify"));
    QVERIFY(!login->isEnabled());
    auto* codeBox = control<QLineEdit>(verification, "txtCode");
    QTest::keyClicks(codeBox, QStringLiteral("WRONG123"));
    QTest::keyClick(codeBox, Qt::Key_Return);
    // A wrong code gives exactly one message and empties the code box, so the right code is typed
    // into an empty field.
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts->texts(),
                              QStringList{QStringLiteral("The verification code you entered is incorrect. Please "
                                                         "enter the code e-mailed to you.")},
                              10000);
    QCOMPARE(codeBox->text(), QString());
    QTest::keyClicks(codeBox, code);
    control<QPushButton>(verification, "cmdVerify")->click();
    QTRY_VERIFY_WITH_TIMEOUT(topLevel(QStringLiteral("frmMain")), 10000);
    QWidget* main = topLevel(QStringLiteral("frmMain"));
    QVERIFY(!topLevel(QStringLiteral("frmEverify")));
    // The greeting and location are built from the names and places entered in the wizard.
    QCOMPARE(control<QLabel>(main, "lblWelcome")->text(), QStringLiteral("Welcome Nina Newman to Hollowquay!"));
    QCOMPARE(control<QLabel>(main, "lblLocation")->text(), QStringLiteral("in Toronto, Ontario, Canada"));

    // Editing the profile: the stored one loads, a new password and name are saved and reloaded.
    control<QToolButton>(main, "picEditProfile")->click();
    QTRY_VERIFY(topLevel(QStringLiteral("frmEditProfile")));
    QWidget* edit = topLevel(QStringLiteral("frmEditProfile"));
    auto* save = control<QPushButton>(edit, "cmdSave");
    auto* finish = control<QPushButton>(edit, "cmdFinish");
    // Finish is enabled once the stored profile has loaded; Save stays disabled until something
    // differs from it.
    QTRY_VERIFY_WITH_TIMEOUT(finish->isEnabled(), 10000);
    QCOMPARE(control<QLineEdit>(edit, "txtLastName")->text(), QStringLiteral("Newman"));
    QCOMPARE(control<QComboBox>(edit, "cboCityTown")->currentText(), QStringLiteral("Toronto"));
    QVERIFY(!save->isEnabled());
    const QString newPassword = QStringLiteral("Changed456");
    retype(control<QLineEdit>(edit, "txtPassword"), newPassword);
    retype(control<QLineEdit>(edit, "txtLastName"), QStringLiteral("Newer"));
    QVERIFY(save->isEnabled());
    save->click();
    // After saving, the profile loads again: Finish enabled, Save disabled again, and the new last
    // name in its box.
    QTRY_VERIFY_WITH_TIMEOUT(finish->isEnabled() && !save->isEnabled(), 10000);
    QCOMPARE(control<QLineEdit>(edit, "txtLastName")->text(), QStringLiteral("Newer"));
    finish->click();
    QTRY_VERIFY(!topLevel(QStringLiteral("frmEditProfile")));
    // Closing the editor updates the greeting on the main window that is still open.
    QCOMPARE(control<QLabel>(main, "lblWelcome")->text(), QStringLiteral("Welcome Nina Newer to Hollowquay!"));
    // Only the wrong-code message has been shown so far.
    QVERIFY(m_prompts->shown.size() == 1);

    // Out, and in again with the new password, the code no longer asked for.
    m_prompts->answerNext(ui::Answer::Yes);
    control<QToolButton>(main, "picLogout")->click();
    QTRY_VERIFY(login->isVisible());
    logIn(QStringLiteral("newbie"), password);
    // The refusal is the third prompt, after the wrong-code message and the logout question,
    // because the old password no longer matches.
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts->shown.size(), 3, 10000);
    QCOMPARE(m_prompts->shown.last().text,
             QStringLiteral("The Usename and/or Password was not a match to our database, please try again."));
    logIn(QStringLiteral("newbie"), newPassword);
    QTRY_VERIFY_WITH_TIMEOUT(topLevel(QStringLiteral("frmMain")), 10000);
    // The new password leads straight to the main window; the verification window does not open
    // again.
    QVERIFY(!topLevel(QStringLiteral("frmEverify")));
    QCOMPARE(control<QLabel>(topLevel(QStringLiteral("frmMain")), "lblWelcome")->text(),
             QStringLiteral("Welcome Nina Newer to Hollowquay!"));
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
