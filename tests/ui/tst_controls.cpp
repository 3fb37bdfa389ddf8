/*
 * Tests the input helpers against real Qt editors, combo boxes and check boxes.
 * restrictToFieldText refuses the characters the tests list as uncarriable, and any character that
 * would complete a frame marker, beeping once for each insertion it refuses. sendTyped refuses to
 * send a field that ends in half a marker, names that field from its buddy label and moves focus
 * to it. The remaining tests cover taking back typed spaces, running an action on Enter, raising
 * click callbacks for changes made in code, and keeping a base font's size and weight in the comic
 * font.
 */
#include "connection/session.h"
#include "support/scriptedpeer.h"
#include "ui/controls.h"
#include "ui/fonts.h"
#include "uisupport/recordingprompts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTcpSocket>
#include <QTest>

using namespace hq;

namespace {

// Types each character as a key press carrying that text, as an input method would.
void typeText(QWidget* widget, const QString& text)
{
    // Each character arrives as its own key press, with key code 0 and the character as its text.
    // The filter therefore judges, and beeps, once per character, just as with typing.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
    }
}

} // namespace

class TestControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fieldTextRefusesWhatTheWireCannotCarry_data();
    void fieldTextRefusesWhatTheWireCannotCarry();
    void pastedTextIsRefusedWhole();
    void memoKeepsOnlyCarriableText();
    void halfMarkerAtTheEndIsRefusedWhenSent_data();
    void halfMarkerAtTheEndIsRefusedWhenSent();
    void typedSpacesAreTakenBack();
    void comicLetteringKeepsSizeAndWeight();
    void enterRunsTheAction();
    void changesFromCodeRaiseClick();
};

void TestControls::fieldTextRefusesWhatTheWireCannotCarry_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("beeps");
    // Each row gives what is typed, what the field keeps and how many beeps result. For frame
    // markers, "wow!#" is kept, the next ! would complete "!#!" and is refused, and "x!<" is kept.
    // Another ! is refused, "y!>" is kept and the last ! is refused, giving three beeps.
    QTest::newRow("plain") << QStringLiteral("abc") << QStringLiteral("abc") << 0;
    // Latin-1 letters and the euro sign pass. The broken bar is refused, since it separates the
    // fields of a message body, as in LOGIN¦bob¦.
    QTest::newRow("latin-1 and euro") << QStringLiteral("caf\u00e9 \u20ac") << QStringLiteral("caf\u00e9 \u20ac") << 0;
    QTest::newRow("broken bar") << QStringLiteral("a\u00a6b") << QStringLiteral("ab") << 1;
    // Only a whole marker can break a frame: its last character is refused, the first two pass.
    QTest::newRow("frame markers") << QStringLiteral("wow!#!x!<!y!>!") << QStringLiteral("wow!#x!<y!>") << 3;
    // Two-character halves such as !# stay allowed anywhere, even at the end while typing; a half
    // at the end is refused only when sent.
    QTest::newRow("half markers inside") << QStringLiteral("a!#b!<c!>d") << QStringLiteral("a!#b!<c!>d") << 0;
    QTest::newRow("half marker at the end") << QStringLiteral("pw!#") << QStringLiteral("pw!#") << 0;
    // Characters outside the code page, here a CJK character and a Greek letter, are each refused
    // with their own beep.
    QTest::newRow("outside the code page") << QStringLiteral("a\u4e2db\u0394") << QStringLiteral("ab") << 2;
}

void TestControls::fieldTextRefusesWhatTheWireCannotCarry()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(int, beeps);
    test::RecordingPrompts prompts;
    QLineEdit edit;
    ui::restrictToFieldText(&edit, prompts);
    typeText(&edit, typed);
    QCOMPARE(edit.text(), kept);
    QCOMPARE(prompts.beeps, beeps);
}

void TestControls::pastedTextIsRefusedWhole()
{
    test::RecordingPrompts prompts;
    QLineEdit edit;
    ui::restrictToFieldText(&edit, prompts);
    edit.insert(QStringLiteral("ok"));
    // The clipboard holds one refused character between two allowed ones. The whole paste is
    // dropped, not just that character, and there is one beep.
    QGuiApplication::clipboard()->setText(QStringLiteral("x\u00a6y"));
    edit.paste();
    QCOMPARE(edit.text(), QStringLiteral("ok"));
    QCOMPARE(prompts.beeps, 1);
}

void TestControls::memoKeepsOnlyCarriableText()
{
    test::RecordingPrompts prompts;
    QPlainTextEdit memo;
    ui::restrictToFieldText(&memo, prompts);
    // Two refused characters in one insertion give only one beep. Both are removed, while the
    // newline and the rest are kept.
    memo.insertPlainText(QStringLiteral("one\ntwo\u00a6three\u4e2d"));
    QCOMPARE(memo.toPlainText(), QStringLiteral("one\ntwothree"));
    QCOMPARE(prompts.beeps, 1);
    memo.insertPlainText(QStringLiteral(" four!"));
    QCOMPARE(memo.toPlainText(), QStringLiteral("one\ntwothree four!"));
    QCOMPARE(prompts.beeps, 1);
    // Half a marker may be typed anywhere; the character that would complete one is refused, also
    // when it is typed in front of the rest of the marker.
    memo.insertPlainText(QStringLiteral("#"));
    QCOMPARE(memo.toPlainText(), QStringLiteral("one\ntwothree four!#"));
    memo.insertPlainText(QStringLiteral("!"));
    QCOMPARE(memo.toPlainText(), QStringLiteral("one\ntwothree four!#"));
    QCOMPARE(prompts.beeps, 2);
    // "x#!" holds no whole marker. Inserting ! at position 1 would make "x!#!", so that insertion
    // is refused.
    memo.setPlainText(QStringLiteral("x#!"));
    QTextCursor cursor = memo.textCursor();
    cursor.setPosition(1);
    memo.setTextCursor(cursor);
    memo.insertPlainText(QStringLiteral("!"));
    QCOMPARE(memo.toPlainText(), QStringLiteral("x#!"));
    QCOMPARE(prompts.beeps, 3);
}

void TestControls::halfMarkerAtTheEndIsRefusedWhenSent_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refused"); // the ending named in the message; empty when accepted
    QTest::newRow("!# at the end") << QStringLiteral("pw!#") << QStringLiteral("!#");
    QTest::newRow("!< at the end") << QStringLiteral("!<") << QStringLiteral("!<");
    QTest::newRow("!> at the end") << QStringLiteral("car!>") << QStringLiteral("!>");
    QTest::newRow("inside") << QStringLiteral("a!#b") << QString();
    QTest::newRow("a lone !") << QStringLiteral("pw!") << QString();
    QTest::newRow("reversed") << QStringLiteral("pw#!") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestControls::halfMarkerAtTheEndIsRefusedWhenSent()
{
    QFETCH(QString, text);
    QFETCH(QString, refused);
    test::RecordingPrompts prompts;
    testsupport::ScriptedPeer peer;
    // The session talks to a local scripted peer, so what sendTyped puts on the wire can be read
    // back.
    connection::ClientSession session(connection::Endpoints{});
    session.mainSocket()->connectToHost(QHostAddress(QHostAddress::LocalHost), peer.port());
    QVERIFY(session.mainSocket()->waitForConnected(5000));
    QWidget window;
    auto* other = new QLineEdit(&window);
    other->setObjectName(QStringLiteral("txtUsername"));
    // The buddy label gives the field its name in the error message: "&Password:" becomes
    // Password.
    auto* label = new QLabel(QStringLiteral("&Password:"), &window);
    auto* input = new QLineEdit(&window);
    input->setObjectName(QStringLiteral("txtPassword"));
    label->setBuddy(input);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Focus starts on another field, so a refusal can be seen moving focus to the offending one.
    other->setFocus();

    // sendTyped returns true only when it sent the login.
    QCOMPARE(ui::sendTyped(session, prompts, &window, protocol::Login{QStringLiteral("bob"), text}), refused.isEmpty());
    // A later message shows what crossed the wire before it.
    QVERIFY(session.sendCommand(u"PING\u00A6"));
    // Waiting for the PING shows the peer has read everything sent before it, so a missing LOGIN
    // body means the login was never sent.
    QVERIFY(peer.waitForBody(u"PING"));
    if (refused.isEmpty()) {
        QCOMPARE(peer.bodies(),
                 (QStringList{QStringLiteral("LOGIN\u00A6bob\u00A6") + text, QStringLiteral("PING\u00A6")}));
        QVERIFY(prompts.shown.isEmpty());
        QVERIFY(other->hasFocus());
        return;
    }
    // A refused login sends nothing, shows one critical Error prompt naming the bad ending, and
    // moves focus to the password field.
    QCOMPARE(peer.bodies(), QStringList{QStringLiteral("PING\u00A6")});
    QCOMPARE(prompts.shown.size(), 1);
    QCOMPARE(prompts.shown.first().title, QStringLiteral("Error"));
    QCOMPARE(prompts.shown.first().icon, ui::Icon::Critical);
    QCOMPARE(prompts.shown.first().text, QStringLiteral("The Password field cannot end with \"%1\". Please change its "
                                                        "last characters and try again.")
                                             .arg(refused));
    QVERIFY(input->hasFocus());
}

void TestControls::typedSpacesAreTakenBack()
{
    QLineEdit edit;
    test::RecordingPrompts prompts;
    ui::refuseTypedSpaces(&edit, prompts);
    QTest::keyClicks(&edit, QStringLiteral("a b"));
    QCOMPARE(edit.text(), QStringLiteral("ab"));
    edit.setText(QStringLiteral("hello"));
    // setSelection(1, 3) selects "ell" in "hello". The space replaces the selection and is then
    // taken back, so the selected text is lost and "ho" remains.
    edit.setSelection(1, 3);
    QTest::keyClick(&edit, Qt::Key_Space);
    QCOMPARE(edit.text(), QStringLiteral("ho"));
}

void TestControls::enterRunsTheAction()
{
    QLineEdit edit;
    int runs = 0;
    ui::onEnter(&edit, [&runs] { ++runs; });
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_Enter);
    QTest::keyClick(&edit, Qt::Key_A);
    // Return and Enter both run the action, while A runs nothing. A still reaches the field as
    // text, and neither Enter key adds anything to it.
    QCOMPARE(runs, 2);
    QCOMPARE(edit.text(), QStringLiteral("a"));
}

void TestControls::changesFromCodeRaiseClick()
{
    QComboBox combo;
    QStringList clicked;
    ui::onComboClick(&combo, &combo, [&] { clicked << combo.currentText(); });
    // Filling silently raises no click and leaves nothing selected.
    ui::fillSilently(&combo, {QStringLiteral("Alpha"), QStringLiteral("Beta")});
    QVERIFY(clicked.isEmpty());
    QCOMPARE(combo.currentIndex(), -1);

    QVERIFY(ui::selectText(&combo, QStringLiteral("Beta")));
    // selectText matches case exactly and returns false when nothing matches.
    QVERIFY(!ui::selectText(&combo, QStringLiteral("beta")));
    ui::selectEntry(&combo, 0);
    // Index 7 is past the two entries and raises nothing, so only Beta and Alpha are recorded.
    ui::selectEntry(&combo, 7);
    QCOMPARE(clicked, QStringList({QStringLiteral("Beta"), QStringLiteral("Alpha")}));

    QCheckBox box;
    QList<bool> boxClicks;
    connect(&box, &QAbstractButton::clicked, &box, [&](bool on) { boxClicks << on; });
    // Unlike setChecked, this emits clicked with the new state.
    ui::setCheckedRaising(&box, true);
    QCOMPARE(boxClicks, QList<bool>({true}));
    QVERIFY(box.isChecked());
}

// The lettering falls back to the packaged Comic Neue and leaves size and weight to the window.
void TestControls::comicLetteringKeepsSizeAndWeight()
{
    QFont base;
    base.setPointSize(12);
    base.setBold(true);
    const QFont font = ui::comicFont(base);
    QVERIFY2(QFontInfo(font).family().startsWith(QLatin1String("Comic")), qPrintable(QFontInfo(font).family()));
    QCOMPARE(font.pointSize(), 12);
    QVERIFY(font.bold());
}

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
