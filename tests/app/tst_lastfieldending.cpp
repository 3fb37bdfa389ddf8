// Every message whose last field comes from an input, and every stored text in the middle of a message
// (the service stores none of a message in which any field ends so, and answers nothing): a text ending
// in half a frame marker is never sent; the window shows the Error box naming the field, puts the focus
// back in it and changes nothing else. The same text with one more character then goes out as typed.

#include "wholeclient.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <functional>

using namespace hq;
using namespace hq::test;
using hq::testsupport::choose;
using hq::testsupport::control;

namespace {

// How a window looks to the member: every named control's state and text.
QStringList looks(QWidget* window)
{
    QStringList out;
    // findChildren also returns widgets of dialogs parented to the window, so the check below
    // keeps only widgets whose own top-level is this window, and drops unnamed ones and names
    // starting qt_. The list keeps findChildren's order, so two snapshots compare line by line.
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (const QWidget* w : all) {
        if (w->window() != window || w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) {
            continue;
        }
        // Each line is the name, then on or off, then shown or hidden relative to the window
        // itself, so it does not depend on whether the window is on screen. Labels, line edits and
        // buttons add their text, a progress bar adds its value, and any other widget adds
        // nothing, e.g. "txtSearch on shown car".
        QString line = w->objectName() + (w->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off")) +
                       (w->isVisibleTo(window) ? QStringLiteral(" shown ") : QStringLiteral(" hidden "));
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            line += label->text();
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
            line += edit->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            line += button->text();
        } else if (const auto* bar = qobject_cast<const QProgressBar*>(w)) {
            line += QString::number(bar->value());
        }
        out << line;
    }
    return out;
}

// Where a row stands: the window, its input, what sends, and the window whose looks must not change.
struct Stage
{
    // The window whose focus widget is checked after the prompt; it is null, like input, when the
    // row's reach failed.
    QWidget* window = nullptr;
    QLineEdit* input = nullptr;
    // Makes the window send, by a click or a key press on a widget captured by pointer when the
    // stage is built.
    std::function<void()> send;
    // Snapshotted before sending and compared after. It differs from window only in the
    // stored-details row, where the text sits in the main window and the wizard sends it.
    QWidget* unchanged = nullptr;
};

using Reach = std::function<Stage(Client&)>;

// Fills both login boxes with plain values, so only the box named by input carries the row's text
// once the test sets it. action names the control whose click sends, and the login window serves
// as both window and unchanged.
Stage loginStage(Client& c, const char* input, const char* action)
{
    QWidget* login = &c.p.login();
    control<QLineEdit>(login, "txtUsername")->setText(QStringLiteral("bob"));
    control<QLineEdit>(login, "txtPassword")->setText(QStringLiteral("pw"));
    QWidget* button = control<QWidget>(login, action);
    return {login, control<QLineEdit>(login, input), [button] { click(button); }, login};
}

} // namespace

// Lets a Reach be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Reach)

class LastFieldEndingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lastFieldEndingInHalfAMarker_data();
    void lastFieldEndingInHalfAMarker();
};

void LastFieldEndingTest::lastFieldEndingInHalfAMarker_data()
{
    QTest::addColumn<Reach>("reach");
    // The message code that must not go out. It is matched with Bar after it, so a longer code
    // that starts with the same letters is not counted.
    QTest::addColumn<QString>("code");
    // The field's name as the Error prompt quotes it.
    QTest::addColumn<QString>("field");
    // What the field holds. Its last two characters are quoted back in the prompt, e.g. "pw!#"
    // gives !# there.
    QTest::addColumn<QString>("text");

    QTest::newRow("LOGIN, password") << Reach([](Client& c) { return loginStage(c, "txtPassword", "cmdLogin"); })
                                     << "LOGIN"
                                     << "Password"
                                     << "pw!#";
    QTest::newRow("REQUESTPASS, user name")
        << Reach([](Client& c) { return loginStage(c, "txtUsername", "lblForgot"); }) << "REQUESTPASS"
        << "Username"
        << "bob!<";
    // The scripted server pushes EVERIFY unasked. waitShown gives null if frmEverify never shows,
    // and the row then fails on the empty Stage.
    QTest::newRow("EVERIFYCHECK, code") << Reach([](Client& c) {
        c.p.peer.send(u"EVERIFY");
        QWidget* window = waitShown("frmEverify");
        if (!window) {
            return Stage{};
        }
        QWidget* verify = control<QWidget>(window, "cmdVerify");
        return Stage{window, control<QLineEdit>(window, "txtCode"), [verify] { click(verify); }, window};
    }) << "EVERIFYCHECK"
                                        << "Code"
                                        << "12!>";
    // Next is clicked once while reaching the stage; sending is a second click on the same button.
    QTest::newRow("NM_CHECKUSERNAME, Next") << Reach([](Client& c) {
        click(control<QWidget>(&c.p.login(), "lblMember"));
        QWidget* wizard = waitShown("frmNewMember");
        if (!wizard) {
            return Stage{};
        }
        QWidget* next = control<QWidget>(wizard, "cmdNext");
        click(next);
        return Stage{wizard, control<QLineEdit>(wizard, "txtUsername"), [next] { click(next); }, wizard};
    }) << "NM_CHECKUSERNAME"
                                            << "Username"
                                            << "newbie!<";
    // Same stage as the row above, but sending is Return pressed in the name box itself, with a
    // different ending.
    QTest::newRow("NM_CHECKUSERNAME, Enter") << Reach([](Client& c) {
        click(control<QWidget>(&c.p.login(), "lblMember"));
        QWidget* wizard = waitShown("frmNewMember");
        if (!wizard) {
            return Stage{};
        }
        click(control<QWidget>(wizard, "cmdNext"));
        auto* name = control<QLineEdit>(wizard, "txtUsername");
        return Stage{wizard, name, [name] { QTest::keyClick(name, Qt::Key_Return); }, wizard};
    }) << "NM_CHECKUSERNAME"
                                             << "Username"
                                             << "newbie!>";
    QTest::newRow("NM_EDITUSER, Located In") << Reach([](Client& c) {
        click(control<QWidget>(&c.p.login(), "lblMember"));
        QWidget* wizard = waitShown("frmNewMember");
        if (!wizard) {
            return Stage{};
        }
        auto* next = control<QPushButton>(wizard, "cmdNext");
        click(next);
        control<QLineEdit>(wizard, "txtUsername")->setText(QStringLiteral("newbie"));
        // This click sends the name; Client::answer replies to NM_CHECKUSERNAME with
        // NM_USEREXSIST-N.
        click(next);
        // The wizard loads the new name's (empty) profile into the boxes first.
        if (!c.p.peer.waitForBody(u"NM_LOADUSERDATA-4", Timeout) || !c.settle()) {
            return Stage{};
        }
        auto* country = control<QComboBox>(wizard, "cboCountry");
        auto* prov = control<QComboBox>(wizard, "cboProvState");
        auto* city = control<QComboBox>(wizard, "cboCityTown");
        // Each box is waited on until it lists its item, then chosen, in country, province, city
        // order. Any timeout or failed choice ends the reach with an empty Stage.
        if (!QTest::qWaitFor([&] { return country->findText(QStringLiteral("Canada")) >= 0 && next->isEnabled(); },
                             Timeout) ||
            !choose(country, QStringLiteral("Canada")) ||
            !QTest::qWaitFor([&] { return prov->findText(QStringLiteral("Ontario")) >= 0; }, Timeout) ||
            !choose(prov, QStringLiteral("Ontario")) ||
            !QTest::qWaitFor([&] { return city->findText(QStringLiteral("Ottawa")) >= 0; }, Timeout) ||
            !choose(city, QStringLiteral("Ottawa"))) {
            return Stage{};
        }
        // Every other box gets a plain value, so Located In is the only field that ends badly.
        for (const auto& [name, text] :
             {std::pair{"txtPassword", "Secret1"}, std::pair{"txtConfirmPassword", "Secret1"},
              std::pair{"txtFirstName", "Nia"}, std::pair{"txtLastName", "Ode"},
              std::pair{"txtEmail", "nia@example.com"}, std::pair{"txtPhone", "5551234"}}) {
            control<QLineEdit>(wizard, name)->setText(QLatin1String(text));
        }
        return Stage{wizard, control<QLineEdit>(wizard, "txtLocatedIn"), [next] { click(next); }, wizard};
    }) << "NM_EDITUSER"
                                             << "Located In"
                                             << "Dock 4!#";
    QTest::newRow("EP_EDITUSER, Located In") << Reach([](Client& c) {
        listings::MainWindow* main = c.logIn();
        if (!main) {
            return Stage{};
        }
        // The stage is handed over only once fraLoading is hidden; a timeout gives an empty Stage.
        click(control<QToolButton>(main, "picEditProfile"));
        QWidget* window = waitShown("frmEditProfile");
        if (!window || !QTest::qWaitFor([&] { return control<QWidget>(window, "fraLoading")->isHidden(); }, Timeout)) {
            return Stage{};
        }
        QWidget* save = control<QWidget>(window, "cmdSave");
        return Stage{window, control<QLineEdit>(window, "txtLocatedIn"), [save] { click(save); }, window};
    }) << "EP_EDITUSER"
                                             << "Located In"
                                             << "Dock 4!#";
    QTest::newRow("MAIN_REFRESHLIST, Search") << Reach([](Client& c) {
        listings::MainWindow* main = c.logIn();
        if (!main) {
            return Stage{};
        }
        QWidget* search = control<QWidget>(main, "cmdSearch");
        return Stage{main, control<QLineEdit>(main, "txtSearch"), [search] { click(search); }, main};
    }) << "MAIN_REFRESHLIST"
                                              << "Search"
                                              << "car!<";
    QTest::newRow("MAIN_REFRESHLIST, the wizard's details stored") << Reach([](Client& c) {
        listings::MainWindow* main = c.logIn();
        if (!main) {
            return Stage{};
        }
        // Typed in the main window and never searched for; the wizard asks for the list with it.
        auto* search = control<QLineEdit>(main, "txtSearch");
        search->setText(QStringLiteral("car!<"));
        QWidget* wizard = c.wizardAtDetails(main);
        if (!wizard) {
            return Stage{};
        }
        QWidget* next = control<QWidget>(wizard, "cmdNext");
        // window is the wizard while unchanged is the main window, so in the test the input is not
        // in the sending window. Focus is then not checked, and the details message is expected to
        // go out.
        return Stage{wizard, search, [next] { click(next); }, main};
    }) << "MAIN_REFRESHLIST"
                                                                   << "Search"
                                                                   << "car!<";
    QTest::newRow("NL_EDITLISTING-2, specific 5") << Reach([](Client& c) {
        listings::MainWindow* main = c.logIn();
        QWidget* wizard = main ? c.wizardAtDetails(main) : nullptr;
        if (!wizard) {
            return Stage{};
        }
        click(control<QWidget>(wizard, "cmdNext"));
        auto* last = control<QLineEdit>(wizard, "txtSpecific5");
        auto* name = control<QLabel>(wizard, "lblSpecific5");
        // The fifth specific's name comes from the Client's NL_SPECIFICSDATA answer, whose fifth
        // name is Size, which is why the row's field is Size.
        if (!QTest::qWaitFor([&] { return name->text() == QLatin1String("Size:") && last->isEnabled(); }, Timeout)) {
            return Stage{};
        }
        // Specifics 1 to 4 get plain text, leaving the fifth as the only bad ending.
        for (int i = 1; i <= 4; ++i) {
            wizard->findChild<QLineEdit*>(QStringLiteral("txtSpecific%1").arg(i))->setText(QStringLiteral("x"));
        }
        QWidget* next = control<QWidget>(wizard, "cmdNext");
        return Stage{wizard, last, [next] { click(next); }, wizard};
    }) << "NL_EDITLISTING-2"
                                                  << "Size"
                                                  << "29in!<";
    QTest::newRow("NL_EDITLISTING-1, description") << Reach([](Client& c) {
        listings::MainWindow* main = c.logIn();
        QWidget* wizard = main ? c.wizardAtDetails(main) : nullptr;
        if (!wizard) {
            return Stage{};
        }
        QWidget* next = control<QWidget>(wizard, "cmdNext");
        // wizardAtDetails has already put Die-cast in the description; the row's text replaces it.
        return Stage{wizard, control<QLineEdit>(wizard, "txtDescription"), [next] { click(next); }, wizard};
    }) << "NL_EDITLISTING-1"
                                                   << "Description"
                                                   << "Die-cast!>";
    QTest::newRow("EL_EDITLISTING, title") << Reach([](Client& c) {
        listings::MainWindow* main = c.logIn();
        if (!main) {
            return Stage{};
        }
        QWidget* window = c.editListing(main);
        if (!window) {
            return Stage{};
        }
        // The stored listing 17 carries empty specifics 2 to 5 (see Client::listing), so they are
        // given text here. Specific 1 keeps Ford.
        for (int i = 2; i <= 5; ++i) {
            window->findChild<QLineEdit*>(QStringLiteral("txtSpecific%1").arg(i))->setText(QStringLiteral("x"));
        }
        QWidget* save = control<QWidget>(window, "cmdSave");
        return Stage{window, control<QLineEdit>(window, "txtTitle"), [save] { click(save); }, window};
    }) << "EL_EDITLISTING"
                                           << "Title"
                                           << "Red car!#";
    // Same reach as the profile's Located In row, with First Name as the field under test.
    QTest::newRow("EP_EDITUSER, first name") << Reach([](Client& c) {
        listings::MainWindow* main = c.logIn();
        if (!main) {
            return Stage{};
        }
        click(control<QToolButton>(main, "picEditProfile"));
        QWidget* window = waitShown("frmEditProfile");
        if (!window || !QTest::qWaitFor([&] { return control<QWidget>(window, "fraLoading")->isHidden(); }, Timeout)) {
            return Stage{};
        }
        QWidget* save = control<QWidget>(window, "cmdSave");
        return Stage{window, control<QLineEdit>(window, "txtFirstName"), [save] { click(save); }, window};
    }) << "EP_EDITUSER"
                                             << "First Name"
                                             << "Ann!<";
}

void LastFieldEndingTest::lastFieldEndingInHalfAMarker()
{
    QFETCH(Reach, reach);
    QFETCH(QString, code);
    QFETCH(QString, field);
    QFETCH(QString, text);

    Client c;
    // start() waits for the connection and an enabled login box; reach then drives the window the
    // row needs.
    QVERIFY(c.start());
    const Stage stage = reach(c);
    QVERIFY(stage.window && stage.input);
    // Waits until the server has handled everything the reach sent, so the snapshot and the
    // cleared bodies below start from a quiet client.
    QVERIFY(c.settle());
    // The text replaces what the field holds without any key presses.
    stage.input->setText(text);
    // Focus moves to the window's first push button, so finding the focus back in the input
    // afterwards is the work of the error handling.
    QWidget* other = stage.window->findChild<QPushButton*>();
    other->setFocus();
    // False only for the stored-details row, where the input sits in the main window but the
    // wizard sends.
    const bool inputInFront = stage.input->window() == stage.window;
    const QStringList before = looks(stage.unchanged);
    // Prompts and recorded bodies are cleared so the checks below count only what this send
    // causes.
    c.prompts.clear();
    c.p.peer.clearBodies();

    stage.send();
    // For the LOGIN row this reads: The Password field cannot end with "!#". Please change its
    // last characters and try again.
    QTRY_COMPARE(c.prompts.texts(), QStringList{QStringLiteral("The %1 field cannot end with \"%2\". Please change its "
                                                               "last characters and try again.")
                                                    .arg(field, text.right(2))});
    // After settling, any body the client did send would already be recorded, so the empty list
    // below shows nothing went out.
    QVERIFY(c.settle());
    QCOMPARE(c.p.peer.bodiesStartingWith(code + Bar), QStringList());
    QCOMPARE(c.prompts.shown.first().title, QStringLiteral("Error"));
    // Only where the input is in the sending window; in the stored row the main window's focus is
    // not checked.
    if (inputInFront) {
        QTRY_COMPARE(stage.window->focusWidget(), stage.input);
    }
    // Compared in the stored row too, where the main window holding the bad text must stay as it
    // was while the wizard moves on.
    QCOMPARE(looks(stage.unchanged), before);
    if (!inputInFront) {
        // The details went out all the same, and the wizard goes on to its next step.
        QCOMPARE(c.p.peer.count(u"NL_EDITLISTING-1"), 1);
        // The wizard's move shows as txtSpecific1 becoming visible, after the Client answers with
        // NL_USERDATAUPDATED-1.
        QTRY_VERIFY_WITH_TIMEOUT(control<QWidget>(stage.window, "txtSpecific1")->isVisible(), Timeout);
        return;
    }

    // One more character and the message goes out, the field as typed.
    stage.input->setText(text + u'x');
    c.prompts.clear();
    stage.send();
    // Waits for the body itself; e.g. the password row now sends pw!#x.
    QVERIFY(c.p.peer.waitForBody(code + Bar, Timeout));
    // A Bar is added after the body so that the field, even when it is last, is enclosed by Bars
    // and only the exact whole field matches.
    const QString sent = c.p.peer.bodiesStartingWith(code + Bar).first() + Bar;
    QVERIFY2(sent.contains(Bar + text + u'x' + Bar), qPrintable(sent));
}

QTEST_MAIN(LastFieldEndingTest)
#include "tst_lastfieldending.moc"
