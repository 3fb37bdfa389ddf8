#include "ui/controls.h"
#include "uisupport/recordingprompts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace hq;

namespace {

// Types each character as a key press carrying that text, as an input method would.
void typeText(QWidget* widget, const QString& text)
{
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
    void typedSpacesAreTakenBack();
    void enterRunsTheAction();
    void changesFromCodeRaiseClick();
};

void TestControls::fieldTextRefusesWhatTheWireCannotCarry_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("beeps");
    QTest::newRow("plain") << QStringLiteral("abc") << QStringLiteral("abc") << 0;
    QTest::newRow("latin-1 and euro") << QStringLiteral("caf\u00e9 \u20ac") << QStringLiteral("caf\u00e9 \u20ac") << 0;
    QTest::newRow("broken bar") << QStringLiteral("a\u00a6b") << QStringLiteral("ab") << 1;
    QTest::newRow("frame markers") << QStringLiteral("wow!#!x!<!y") << QStringLiteral("wow!!x!!y") << 2;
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
    memo.insertPlainText(QStringLiteral("one\ntwo\u00a6three\u4e2d"));
    QCOMPARE(memo.toPlainText(), QStringLiteral("one\ntwothree"));
    QCOMPARE(prompts.beeps, 1);
    memo.insertPlainText(QStringLiteral(" four!"));
    QCOMPARE(memo.toPlainText(), QStringLiteral("one\ntwothree four!"));
    QCOMPARE(prompts.beeps, 1);
    // "!#" may sit inside the text, never at its end, where it would join the end marker.
    memo.insertPlainText(QStringLiteral("#"));
    QCOMPARE(memo.toPlainText(), QStringLiteral("one\ntwothree four!"));
    QCOMPARE(prompts.beeps, 2);
    memo.moveCursor(QTextCursor::Left);
    memo.insertPlainText(QStringLiteral("#"));
    QCOMPARE(memo.toPlainText(), QStringLiteral("one\ntwothree four#!"));
    QCOMPARE(prompts.beeps, 2);
}

void TestControls::typedSpacesAreTakenBack()
{
    QLineEdit edit;
    ui::refuseTypedSpaces(&edit);
    QTest::keyClicks(&edit, QStringLiteral("a b"));
    QCOMPARE(edit.text(), QStringLiteral("ab"));
    edit.setText(QStringLiteral("hello"));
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
    QCOMPARE(runs, 2);
    QCOMPARE(edit.text(), QStringLiteral("a"));
}

void TestControls::changesFromCodeRaiseClick()
{
    QComboBox combo;
    QStringList clicked;
    ui::onComboClick(&combo, &combo, [&] { clicked << combo.currentText(); });
    ui::fillSilently(&combo, {QStringLiteral("Alpha"), QStringLiteral("Beta")});
    QVERIFY(clicked.isEmpty());
    QCOMPARE(combo.currentIndex(), -1);

    QVERIFY(ui::selectText(&combo, QStringLiteral("Beta")));
    QVERIFY(!ui::selectText(&combo, QStringLiteral("beta")));
    ui::selectEntry(&combo, 0);
    ui::selectEntry(&combo, 7);
    QCOMPARE(clicked, QStringList({QStringLiteral("Beta"), QStringLiteral("Alpha")}));

    QCheckBox box;
    QList<bool> boxClicks;
    connect(&box, &QAbstractButton::clicked, &box, [&](bool on) { boxClicks << on; });
    ui::setCheckedRaising(&box, true);
    QCOMPARE(boxClicks, QList<bool>({true}));
    QVERIFY(box.isChecked());
}

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
