// A search text may hold half a frame marker anywhere while it is typed; one that ends in it would
// join the end marker of the refresh request, so it is refused when the list is refreshed.

#include "account/loginwindow.h"
#include "app/clientprogram.h"
#include "listings/mainwindow.h"
#include "support/documentserver.h"
#include "support/scriptedpeer.h"
#include "uisupport/recordingprompts.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace hq;
using hq::test::RecordingPrompts;
using hq::testsupport::DocumentServer;
using hq::testsupport::ScriptedPeer;

namespace {

// Milliseconds to wait for the client to connect; the other waits use their own defaults.
constexpr int Timeout = 10000;

// Sends one key press per character, carrying only its text with Qt::Key_unknown and no release,
// so the line edit inserts each character as if typed and any per-keystroke check on the search
// box still runs.
void typeText(QWidget* input, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(input, &press);
    }
}

} // namespace

class SearchEndingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchEndingInHalfAMarkerIsRefused_data();
    void searchEndingInHalfAMarkerIsRefused();
};

void SearchEndingTest::searchEndingInHalfAMarkerIsRefused_data()
{
    QTest::addColumn<QString>("how");
    // Each row reaches the list refresh by a different path, and every path must apply the same
    // check on the search text.
    QTest::newRow("Search") << "button";
    QTest::newRow("Enter in the search box") << "enter";
    QTest::newRow("refresh after a removal") << "removed";
}

void SearchEndingTest::searchEndingInHalfAMarkerIsRefused()
{
    QFETCH(QString, how);
    ScriptedPeer peer;
    DocumentServer web;
    RecordingPrompts prompts;
    connection::Endpoints endpoints;
    endpoints.webHost = web.hostAndPort();
    endpoints.mainPort = peer.port();
    app::ClientProgram program(endpoints, &prompts);
    program.start();
    QVERIFY(peer.waitForClient(Timeout));
    // The login reply makes the client ask for its first list refresh; answering it with the
    // refresh and its done message lets the window enable the search box, which the wait below
    // checks.
    peer.send(u"LOGINGOOD¦alice¦Alice¦Smith");
    QVERIFY(peer.waitForBody(u"MAIN_REFRESHLIST"));
    peer.send(u"MAIN_LISTREFRESH¦0");
    peer.send(u"MAIN_LISTREFRESHDONE¦0");
    listings::MainWindow* main = program.mainWindow();
    QVERIFY(main);
    auto* search = main->findChild<QLineEdit*>(QStringLiteral("txtSearch"));
    QTRY_VERIFY(search->isEnabled());
    const auto refresh = [&] {
        if (how == QLatin1String("button")) {
            QTest::mouseClick(main->findChild<QPushButton*>(QStringLiteral("cmdSearch")), Qt::LeftButton);
        } else if (how == QLatin1String("enter")) {
            QTest::keyClick(search, Qt::Key_Return);
        } else {
            // The client starts its own refresh when the server pushes a removal, so this row
            // needs no click or key.
            peer.send(u"MAIN_LISTINGREMOVED");
        }
    };

    // The text has "!<" and "!>" inside it and "!#" at its end; typing must accept all of them,
    // with no beep.
    typeText(search, QStringLiteral("a!<b!>c!#"));
    QCOMPARE(search->text(), QStringLiteral("a!<b!>c!#"));
    QCOMPARE(prompts.beeps, 0);
    // Clearing the recorded bodies lets the later check see only requests sent after this point.
    peer.clearBodies();
    refresh();
    QTRY_COMPARE(prompts.shown.size(), 1);
    QCOMPARE(prompts.shown.first().title, QStringLiteral("Error"));
    QCOMPARE(
        prompts.shown.first().text,
        QStringLiteral("The Search field cannot end with \"!#\". Please change its last characters and try again."));
    QTRY_COMPARE(main->focusWidget(), search);
    // Still active: nothing was asked for, so nothing is awaited.
    QVERIFY(search->isEnabled());

    // With "d" appended the text no longer ends in "!#", so the same refresh must go out exactly
    // once, with the whole text after the second separator.
    typeText(search, QStringLiteral("d"));
    refresh();
    QVERIFY(peer.waitForBody(u"MAIN_REFRESHLIST"));
    QCOMPARE(peer.bodiesStartingWith(u"MAIN_REFRESHLIST"),
             QStringList{QStringLiteral("MAIN_REFRESHLIST¦alice¦a!<b!>c!#d")});
    // The earlier error is still the only prompt: the accepted refresh shows none.
    QCOMPARE(prompts.shown.size(), 1);
}

QTEST_MAIN(SearchEndingTest)
#include "tst_searchending.moc"
