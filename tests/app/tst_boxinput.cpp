// What boxes take: editing keys and pasted or dropped text in the boxes whose keys are filtered, and
// stored values longer than a box's limit.

#include "wholeclient.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QToolButton>

#include <functional>

using namespace hq;
using namespace hq::test;

namespace {

using Reach = std::function<QLineEdit*(Client&)>;
using Rule = std::function<bool(QChar)>;

// Logs in, opens the edit listing window and returns its named box; a failure at either stage
// yields null, which the caller's QVERIFY reports.
QLineEdit* editListingBox(Client& c, const char* name)
{
    listings::MainWindow* main = c.logIn();
    QWidget* window = main ? c.editListing(main) : nullptr;
    return window ? control<QLineEdit>(window, name) : nullptr;
}

QLineEdit* editProfileBox(Client& c, const char* name)
{
    listings::MainWindow* main = c.logIn();
    if (!main) {
        return nullptr;
    }
    click(control<QToolButton>(main, "picEditProfile"));
    QWidget* window = waitShown("frmEditProfile");
    // The box is handed over only once the loading frame hides, so the loaded values are in place
    // before the steps set their own text; a timeout returns null.
    if (!window || !QTest::qWaitFor([&] { return control<QWidget>(window, "fraLoading")->isHidden(); }, Timeout)) {
        return nullptr;
    }
    return control<QLineEdit>(window, name);
}

// Keeps the characters the rule accepts, in order: with the amount or phone rule "3 a4" becomes
// "34", and with the no-space rule it becomes "3a4".
QString allowed(const QString& text, const Rule& rule)
{
    QString kept;
    for (const QChar ch : text) {
        if (rule(ch)) {
            kept += ch;
        }
    }
    return kept;
}

// Delivers text as a drag from outside would: an enter event, then the drop, both carrying the
// same mime data.
void drop(QLineEdit* box, const QString& text)
{
    QMimeData data;
    data.setText(text);
    // The point is three pixels in from the right edge at half height, past the end of the short
    // text, so the rows expect the dropped text after "120".
    const QPointF at(box->width() - 3, box->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &dropped);
}

} // namespace

Q_DECLARE_METATYPE(Reach)
Q_DECLARE_METATYPE(Rule)

class BoxInputTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filteredBoxesEditAndFilterWhatArrives_data();
    void filteredBoxesEditAndFilterWhatArrives();
    void storedValuesLongerThanTheirBoxes();
};

void BoxInputTest::filteredBoxesEditAndFilterWhatArrives_data()
{
    QTest::addColumn<Reach>("reach");
    QTest::addColumn<Rule>("rule");
    // Each rule is what the row's box is expected to let through; the paste and drop steps build
    // their expected text from it with allowed().
    const Rule amount = [](QChar ch) { return ch.isDigit() || ch == u'.'; };
    const Rule phone = [](QChar ch) { return ch.isDigit() || ch == u'.'; };
    const Rule noSpace = [](QChar ch) { return ch != u' '; };
    QTest::newRow("price, edit listing") << Reach([](Client& c) { return editListingBox(c, "txtPrice"); }) << amount;
    QTest::newRow("each, edit listing") << Reach([](Client& c) {
        // Set after start but before logIn and editListing run, so the listing the edit window
        // loads has Each as its third field.
        c.listing[2] = QStringLiteral("Each");
        return editListingBox(c, "txtEach");
    }) << amount;
    QTest::newRow("price, new listing wizard") << Reach([](Client& c) -> QLineEdit* {
        listings::MainWindow* main = c.logIn();
        QWidget* wizard = main ? c.wizardAtDetails(main) : nullptr;
        if (!wizard) {
            return nullptr;
        }
        // Picks the first method option before the price box is returned; the test then waits
        // until the box is enabled.
        control<QAbstractButton>(wizard, "OptMethod_0")->click();
        return control<QLineEdit>(wizard, "txtPrice");
    }) << amount;
    QTest::newRow("phone, edit profile") << Reach([](Client& c) { return editProfileBox(c, "txtPhone"); }) << phone;
    QTest::newRow("email, edit profile") << Reach([](Client& c) { return editProfileBox(c, "txtEmail"); }) << noSpace;
    QTest::newRow("user name, login") << Reach([](Client& c) {
        return control<QLineEdit>(&c.p.login(), "txtUsername");
    }) << noSpace;
}

void BoxInputTest::filteredBoxesEditAndFilterWhatArrives()
{
    QFETCH(Reach, reach);
    QFETCH(Rule, rule);
    Client c;
    QVERIFY(c.start());
    QLineEdit* box = reach(c);
    QVERIFY(box);
    QTRY_VERIFY(box->isEnabled());
    box->setFocus();

    // The amount and phone rules refuse the space and the letter, and the no-space rule refuses
    // the space, so every paste and drop step meets a refused character and expects a beep.
    const QString arriving = QStringLiteral("3 a4");
    struct Step
    {
        const char* what;
        std::function<void()> act;
        QString expected;
        bool beeps;
    };
    // Keys carry the text the platform gives them: Delete, Backspace and the Control shortcuts carry
    // control characters.
    const auto keys = [box](const QList<QKeyCombination>& combos) {
        return [box, combos] {
            for (const QKeyCombination combo : combos) {
                QString text;
                if (combo.key() == Qt::Key_Delete) {
                    text = QChar(0x7f);
                } else if (combo.key() == Qt::Key_Backspace) {
                    text = QChar(0x08);
                } else if (combo.keyboardModifiers() & Qt::ControlModifier) {
                    // A Control shortcut carries its letter's place counted from A as 1: Ctrl+A
                    // gives 0x01, Ctrl+X gives 0x18 and Ctrl+Z gives 0x1A.
                    text = QChar(combo.key() - Qt::Key_A + 1);
                }
                QKeyEvent press(QEvent::KeyPress, combo.key(), combo.keyboardModifiers(), text);
                QApplication::sendEvent(box, &press);
                QKeyEvent release(QEvent::KeyRelease, combo.key(), combo.keyboardModifiers(), text);
                QApplication::sendEvent(box, &release);
            }
        };
    };
    // Each step starts from "120". Traced: Home then Delete gives "20"; End then Backspace gives
    // "12"; Home, Right, Right, Left leaves the caret after the 1, so Delete removes the 2 and
    // leaves "10"; undo brings back the Backspace, giving "120". Editing steps must not beep.
    const QList<Step> steps{
        {"Home, Delete", keys(QList<QKeyCombination>{Qt::Key_Home, Qt::Key_Delete}), QStringLiteral("20"), false},
        {"select all, Delete", keys(QList<QKeyCombination>{Qt::CTRL | Qt::Key_A, Qt::Key_Delete}), QString(), false},
        {"End, Backspace", keys(QList<QKeyCombination>{Qt::Key_End, Qt::Key_Backspace}), QStringLiteral("12"), false},
        {"arrows, Delete",
         keys(QList<QKeyCombination>{Qt::Key_Home, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Delete}),
         QStringLiteral("10"), false},
        {"cut", keys(QList<QKeyCombination>{Qt::CTRL | Qt::Key_A, Qt::CTRL | Qt::Key_X}), QString(), false},
        {"undo", keys(QList<QKeyCombination>{Qt::Key_End, Qt::Key_Backspace, Qt::CTRL | Qt::Key_Z}),
         QStringLiteral("120"), false},
        {"paste",
         [box, arriving] {
             QGuiApplication::clipboard()->setText(arriving);
             QTest::keyClick(box, Qt::Key_End);
             // Ctrl+V is sent by hand so the event carries 0x16, the text the platform gives that
             // shortcut.
             QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)));
             QApplication::sendEvent(box, &paste);
         },
         QStringLiteral("120") + allowed(arriving, rule), true},
        {"paste from the menu",
         [box, arriving] {
             QGuiApplication::clipboard()->setText(arriving);
             // With the caret after the 1, the filtered text lands inside: "1" + "34" + "20" gives
             // "13420" for the amount rule.
             box->setCursorPosition(1);
             box->paste();
         },
         QStringLiteral("1") + allowed(arriving, rule) + QStringLiteral("20"), true},
        {"drop", [box, arriving] { drop(box, arriving); }, QStringLiteral("120") + allowed(arriving, rule), true},
    };
    QStringList failures;
    for (const Step& step : steps) {
        box->setText(QStringLiteral("120"));
        box->setFocus();
        // Beeps are reset for each step, so each expectation sees only its own step's beeps.
        c.prompts.beeps = 0;
        step.act();
        // A step fails on a wrong text, on a beep where none is expected, or on no beep where one
        // is; every step runs and all failures are reported together.
        if (box->text() != step.expected || (c.prompts.beeps > 0) != step.beeps) {
            failures << QStringLiteral("%1: \"%2\" with %3 beeps")
                            .arg(QLatin1String(step.what), box->text())
                            .arg(c.prompts.beeps);
        }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
    // A real key click through QTest checks that cut text reaches the clipboard; the cut step
    // above only checks that the box was emptied.
    box->setText(QStringLiteral("120"));
    box->selectAll();
    QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("120"));
}

void BoxInputTest::storedValuesLongerThanTheirBoxes()
{
    Client c;
    // The values are built long so that a box's limit would show as a cut value; the listing's
    // third field picks Price.
    const QString title(300, u'T');
    const QString description(260, u'D');
    const QString price = QString(30, u'9');
    const QString specific(60, u'S');
    c.listing = QStringList{title,
                            description,
                            QStringLiteral("Price"),
                            price,
                            price,
                            QStringLiteral("Mint"),
                            specific,
                            specific,
                            specific,
                            specific,
                            specific,
                            QStringLiteral("False"),
                            QStringLiteral("False"),
                            QStringLiteral("False")};
    // ann's stored profile is lengthened the same way before start, so logIn and the edit profile
    // window load these values.
    test::StoredProfile& ann = c.profiles.profiles[QStringLiteral("ann")];
    ann.password = QString(25, u'p');
    ann.firstName = QString(120, u'F');
    ann.lastName = QString(110, u'L');
    ann.email = QString(230, u'e') + QStringLiteral("@example.com");
    ann.phone = QString(15, u'5');
    ann.locatedIn = QString(300, u'M');
    QVERIFY(c.start());
    listings::MainWindow* main = c.logIn();
    QVERIFY(main);

    // The edit listing window shows every stored value whole, with nothing to save.
    QWidget* editor = c.editListing(main);
    QVERIFY(editor);
    const QList<std::pair<const char*, QString>> listingBoxes{
        {"txtTitle", title},        {"txtDescription", description}, {"txtPrice", price},
        {"txtEach", price},         {"txtSpecific1", specific},      {"txtSpecific2", specific},
        {"txtSpecific3", specific}, {"txtSpecific4", specific},      {"txtSpecific5", specific}};
    for (const auto& [name, value] : listingBoxes) {
        QCOMPARE(control<QLineEdit>(editor, name)->text(), value);
    }
    auto* save = control<QPushButton>(editor, "cmdSave");
    // Loading long values must not count as an edit: Save stays disabled until the check box is
    // clicked.
    QVERIFY(!save->isEnabled());
    // Another change is saved with every long value as it was stored.
    control<QCheckBox>(editor, "chkDispName")->click();
    QVERIFY(save->isEnabled());
    c.p.peer.clearBodies();
    click(save);
    QVERIFY(c.p.peer.waitForBody(u"EL_EDITLISTING", Timeout));
    // The body's listing fields start at index 4: listing[0] to listing[4] land at 4 to 8,
    // listing[5] ("Mint") at 9, which is not compared, and the five specifics at 10 to 14.
    const QStringList stored = c.p.peer.bodiesStartingWith(u"EL_EDITLISTING").first().split(Bar);
    QCOMPARE(stored.mid(4, 5), (QStringList{title, description, QStringLiteral("Price"), price, price}));
    QCOMPARE(stored.mid(10, 5), QStringList(5, specific));
    // Typing cannot lengthen a long value; shortening it is a change.
    auto* titleBox = control<QLineEdit>(editor, "txtTitle");
    // After the save, the test waits until the window is enabled, loaded again and showing the
    // full title before typing.
    QTRY_VERIFY_WITH_TIMEOUT(titleBox->isEnabled() && control<QWidget>(editor, "fraLoading")->isHidden(), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(titleBox->text(), title, Timeout);
    titleBox->setFocus();
    QTest::keyClick(titleBox, Qt::Key_End);
    // At 300 characters the typed x is refused.
    QTest::keyClicks(titleBox, QStringLiteral("x"));
    QCOMPARE(titleBox->text(), title);
    // Backspace shortens the title to 299 characters, and Save is enabled for that change.
    QTest::keyClick(titleBox, Qt::Key_Backspace);
    QCOMPARE(titleBox->text(), title.chopped(1));
    QVERIFY(save->isEnabled());
    // At 299 characters the title is still too long for the box, so a typed x is refused again.
    QTest::keyClicks(titleBox, QStringLiteral("x"));
    QCOMPARE(titleBox->text(), title.chopped(1));
    // A Yes is queued before closing, for the prompt that closing with the unsaved shortening
    // brings up; the test then waits for the main window to be enabled.
    c.prompts.answerNext(ui::Answer::Yes);
    editor->close();
    QTRY_VERIFY_WITH_TIMEOUT(main->isEnabled(), Timeout);

    // The edit profile window the same.
    click(control<QToolButton>(main, "picEditProfile"));
    QWidget* profile = waitShown("frmEditProfile");
    QVERIFY(profile);
    QTRY_VERIFY_WITH_TIMEOUT(control<QWidget>(profile, "fraLoading")->isHidden(), Timeout);
    const QList<std::pair<const char*, QString>> profileBoxes{
        {"txtPassword", ann.password}, {"txtFirstName", ann.firstName}, {"txtLastName", ann.lastName},
        {"txtEmail", ann.email},       {"txtPhone", ann.phone},         {"txtLocatedIn", ann.locatedIn}};
    for (const auto& [name, value] : profileBoxes) {
        QCOMPARE(control<QLineEdit>(profile, name)->text(), value);
    }
    auto* saveProfile = control<QPushButton>(profile, "cmdSave");
    QVERIFY(!saveProfile->isEnabled());
    // Changing only the city enables Save; the body must carry every long value unchanged, in the
    // order command, user name, password, first and last names, country, province, city, e-mail,
    // phone, located in.
    QVERIFY(choose(control<QComboBox>(profile, "cboCityTown"), QStringLiteral("Ottawa")));
    QVERIFY(saveProfile->isEnabled());
    c.p.peer.clearBodies();
    click(saveProfile);
    QVERIFY(c.p.peer.waitForBody(u"EP_EDITUSER", Timeout));
    QCOMPARE(c.p.peer.bodiesStartingWith(u"EP_EDITUSER").first().split(Bar),
             (QStringList{QStringLiteral("EP_EDITUSER"), QStringLiteral("ann"), ann.password, ann.firstName,
                          ann.lastName, QStringLiteral("Canada"), QStringLiteral("Ontario"), QStringLiteral("Ottawa"),
                          ann.email, ann.phone, ann.locatedIn}));
}

QTEST_MAIN(BoxInputTest)
#include "tst_boxinput.moc"
