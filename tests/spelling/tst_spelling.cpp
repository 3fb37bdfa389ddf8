#include "spelling/core/speller.h"
#include "spelling/core/spellingwords.h"
#include "spelling/spellchecking.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <memory>

using namespace hq::spelling;

namespace {

// A dictionary of a few words, in Hunspell's own file format.
void writeDictionary(const QString& folder, const QString& language, const QStringList& words)
{
    QFile aff(folder + u'/' + language + QStringLiteral(".aff"));
    QVERIFY(aff.open(QIODevice::WriteOnly));
    aff.write("SET UTF-8\nTRY esiarntolcdugmphbyfvkw\n");
    aff.close();
    QFile dic(folder + u'/' + language + QStringLiteral(".dic"));
    QVERIFY(dic.open(QIODevice::WriteOnly));
    dic.write(QByteArray::number(words.size()) + '\n' + words.join(u'\n').toUtf8() + '\n');
}

const QStringList Words{QStringLiteral("red"), QStringLiteral("bike"),   QStringLiteral("with"),
                        QStringLiteral("a"),   QStringLiteral("basket"), QStringLiteral("colour")};

QList<WordSpan> underlinedIn(QPlainTextEdit& box)
{
    QList<WordSpan> spans;
    for (const QTextEdit::ExtraSelection& mark : box.extraSelections()) {
        if (mark.format.underlineStyle() == QTextCharFormat::WaveUnderline) {
            spans.append(
                WordSpan{mark.cursor.selectionStart(), mark.cursor.selectionEnd() - mark.cursor.selectionStart()});
        }
    }
    return spans;
}

// The columns of the box's picture where red dominates: the wavy lines.
QList<int> redColumns(QWidget& box)
{
    const QImage picture = box.grab().toImage();
    QList<int> columns;
    for (int x = 0; x < picture.width(); ++x) {
        for (int y = 0; y < picture.height(); ++y) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 110 && c.blue() < 110) {
                columns.append(x);
                break;
            }
        }
    }
    return columns;
}

QMenu* openMenuAtCursor(QWidget* box, QWidget* receiver)
{
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(2, 2), box->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(receiver, &request);
    const QList<QMenu*> menus = box->findChildren<QMenu*>();
    return menus.isEmpty() ? nullptr : menus.constLast();
}

QStringList captions(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

} // namespace

class SpellingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void wordsToCheck_data();
    void wordsToCheck();
    void dictionaryFollowsTheLanguageOrder();
    void noDictionaryNoUnderline();
    void memoUnderlinesAsTyped();
    void checkingNeverChangesTheText();
    void longMemoIsCheckedInTurns();
    void lineEditUnderlinesTheWordItself();
    void suggestionReplacesAsTypingWould_data();
    void suggestionReplacesAsTypingWould();
    void addToDictionaryIsKeptIgnoreIsNot();

private:
    std::unique_ptr<Speller> loaded(const QStringList& languages = {QStringLiteral("en_CA"), QStringLiteral("en_US")});

    std::unique_ptr<QTemporaryDir> m_dir;
};

void SpellingTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("dicts")));
    writeDictionary(m_dir->filePath(QStringLiteral("dicts")), QStringLiteral("en_US"), Words);
}

void SpellingTest::cleanup()
{
    m_dir.reset();
}

std::unique_ptr<Speller> SpellingTest::loaded(const QStringList& languages)
{
    auto speller = std::make_unique<Speller>(QStringList{m_dir->filePath(QStringLiteral("dicts"))}, languages,
                                             m_dir->filePath(QStringLiteral("data/words.dic")));
    [&] { QTRY_VERIFY(!speller->isLoading()); }();
    return speller;
}

void SpellingTest::wordsToCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("plain") << "red bike, with a basket." << QStringList{"red", "bike", "with", "a", "basket"};
    QTest::newRow("inner apostrophes") << "member's  ‘quoted’ don’t 'tis"
                                       << QStringList{"member's", "quoted", "don’t", "tis"};
    QTest::newRow("digits and capitals skipped") << "4x4 2br BMW NASA Colour" << QStringList{"Colour"};
    QTest::newRow("hyphens split") << "well-kept" << QStringList{"well", "kept"};
    QTest::newRow("accents kept") << "café déjà-vu" << QStringList{"café", "déjà", "vu"};
    QTest::newRow("nothing") << " ... ¦ !<! " << QStringList{};
}

void SpellingTest::wordsToCheck()
{
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QStringList found;
    for (const WordSpan& span : hq::spelling::wordsToCheck(text)) {
        found << text.mid(span.start, span.length);
    }
    QCOMPARE(found, words);
    // The word under a position is found from inside it and from its end.
    if (!words.isEmpty()) {
        const WordSpan first = hq::spelling::wordsToCheck(text).constFirst();
        QCOMPARE(wordAt(text, first.start + 1), first);
        QCOMPARE(wordAt(text, first.end()), first);
    }
}

void SpellingTest::dictionaryFollowsTheLanguageOrder()
{
    // No en_CA here: en_US is next.
    auto speller = loaded();
    QVERIFY(speller->isReady());
    QCOMPARE(speller->language(), QStringLiteral("en_US"));
    writeDictionary(m_dir->filePath(QStringLiteral("dicts")), QStringLiteral("en_CA"), {QStringLiteral("canoe")});
    auto canadian = loaded();
    QCOMPARE(canadian->language(), QStringLiteral("en_CA"));
    QVERIFY(canadian->isCorrect(u"canoe"));
    QVERIFY(!canadian->isCorrect(u"bike"));
    QCOMPARE(Speller::languagesFor(QLocale(QLocale::French, QLocale::Canada)).value(0), QStringLiteral("fr_CA"));
    QCOMPARE(Speller::languagesFor(QLocale(QLocale::English, QLocale::Canada)),
             (QStringList{QStringLiteral("en_CA"), QStringLiteral("en_US")}));
}

void SpellingTest::noDictionaryNoUnderline()
{
    auto speller = loaded({QStringLiteral("xx_XX")});
    QVERIFY(!speller->isReady());
    QVERIFY(speller->isCorrect(u"bkie"));
    QVERIFY(speller->suggestions(QStringLiteral("bkie")).isEmpty());
    QPlainTextEdit memo;
    checkAsYouType(&memo, *speller);
    QTest::keyClicks(&memo, QStringLiteral("red bkie"));
    QVERIFY(underlinedIn(memo).isEmpty());
    // No menu of ours either: the box's own, or none.
    QVERIFY(!openMenuAtCursor(&memo, &memo) || !captions(memo.findChildren<QMenu*>().constLast()).contains("Ignore"));
}

void SpellingTest::memoUnderlinesAsTyped()
{
    auto speller = loaded();
    QPlainTextEdit memo;
    checkAsYouType(&memo, *speller);
    QTest::keyClicks(&memo, QStringLiteral("red bkie"));
    QCOMPARE(underlinedIn(memo), (QList<WordSpan>{{4, 4}}));
    QTest::keyClick(&memo, Qt::Key_Return);
    QTest::keyClicks(&memo, QStringLiteral("wiht a basket"));
    QCOMPARE(underlinedIn(memo), (QList<WordSpan>{{4, 4}, {9, 4}}));
    // A dictionary that loads while the member types underlines what is already there.
    QPlainTextEdit early;
    Speller late(QStringList{m_dir->filePath(QStringLiteral("dicts"))}, {QStringLiteral("en_US")}, QString());
    early.setPlainText(QStringLiteral("a bkie"));
    checkAsYouType(&early, late);
    QTRY_COMPARE(underlinedIn(early), (QList<WordSpan>{{2, 4}}));

    // With the focus in the memo, the word being typed is judged once the cursor leaves it.
    QPlainTextEdit typing;
    checkAsYouType(&typing, *speller);
    typing.show();
    QApplication::setActiveWindow(&typing);
    typing.setFocus();
    QTRY_VERIFY(typing.hasFocus());
    QTest::keyClicks(&typing, QStringLiteral("red bki"));
    QVERIFY(underlinedIn(typing).isEmpty());
    QTest::keyClick(&typing, Qt::Key_Space);
    QCOMPARE(underlinedIn(typing), (QList<WordSpan>{{4, 3}}));
    QTest::keyClick(&typing, Qt::Key_Backspace);
    QVERIFY(underlinedIn(typing).isEmpty());
    QTest::keyClick(&typing, Qt::Key_Left);
    QCOMPARE(underlinedIn(typing), (QList<WordSpan>{{4, 3}}));
}

void SpellingTest::checkingNeverChangesTheText()
{
    auto speller = loaded();
    QPlainTextEdit memo;
    QLineEdit title;
    checkAsYouType(&memo, *speller);
    checkAsYouType(&title, *speller);
    QSignalSpy memoChanges(&memo, &QPlainTextEdit::textChanged);
    QSignalSpy titleChanges(&title, &QLineEdit::textChanged);
    QTest::keyClicks(&memo, QStringLiteral("red bkie"));
    QTest::keyClicks(&title, QStringLiteral("red bkie"));
    // One change a key, as without the checker.
    QCOMPARE(memoChanges.size(), 8);
    QCOMPARE(titleChanges.size(), 8);
    memoChanges.clear();
    titleChanges.clear();
    memo.document()->setModified(false);
    const int undoSteps = memo.document()->availableUndoSteps();
    // Checking again everything shown (as a dictionary change does) changes nothing of the text.
    speller->ignore(QStringLiteral("bkie"));
    QVERIFY(underlinedIn(memo).isEmpty());
    QCOMPARE(memo.toPlainText(), QStringLiteral("red bkie"));
    QCOMPARE(title.text(), QStringLiteral("red bkie"));
    QCOMPARE(memoChanges.size(), 0);
    QCOMPARE(titleChanges.size(), 0);
    QVERIFY(!memo.document()->isModified());
    QCOMPARE(memo.document()->availableUndoSteps(), undoSteps);
    QVERIFY(title.isUndoAvailable());
}

void SpellingTest::longMemoIsCheckedInTurns()
{
    auto speller = loaded();
    QPlainTextEdit memo;
    QStringList words;
    for (int i = 0; i < 400; ++i) {
        words << QStringLiteral("zq") + QChar(u'a' + i / 26) + QChar(u'a' + i % 26);
    }
    memo.setPlainText(words.join(u' '));
    checkAsYouType(&memo, *speller);
    // Not all at once: the first pass asks about a part of the words only, the rest follow.
    QVERIFY(!underlinedIn(memo).isEmpty());
    QVERIFY(underlinedIn(memo).size() < 400);
    QTRY_COMPARE(underlinedIn(memo).size(), 400);
}

void SpellingTest::lineEditUnderlinesTheWordItself()
{
    auto speller = loaded();
    QLineEdit title;
    title.resize(160, title.sizeHint().height());
    checkAsYouType(&title, *speller);
    title.show();
    QVERIFY(QTest::qWaitForWindowExposed(&title));
    QTest::keyClicks(&title, QStringLiteral("red bkie with a basket"));
    QVERIFY(redColumns(title).isEmpty() == false);
    // Every red column lies over "bkie" as the box itself maps its columns to characters.
    const auto positionAt = [&title](int x) {
        return title.inputMethodQuery(Qt::ImCursorPosition, QPointF(x, title.height() / 2.0)).toInt();
    };
    for (const int x : redColumns(title)) {
        QVERIFY2(positionAt(x) >= 4 && positionAt(x) <= 8, qPrintable(QString::number(x)));
    }
    // Scrolled: the text is wider than the box and the cursor at its end; the line follows the word.
    QTest::keyClicks(&title, QStringLiteral(" with a basket with a basket wiht"));
    const QList<int> columns = redColumns(title);
    QVERIFY(!columns.isEmpty());
    for (const int x : columns) {
        QVERIFY2(positionAt(x) >= title.text().size() - 4, qPrintable(QString::number(x)));
    }
    const QString out = qEnvironmentVariable("HQ_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        QVERIFY(title.grab().save(out + QStringLiteral("/spelling-lineedit.png")));
    }
}

void SpellingTest::suggestionReplacesAsTypingWould_data()
{
    QTest::addColumn<bool>("line");
    QTest::newRow("memo") << false;
    QTest::newRow("title") << true;
}

void SpellingTest::suggestionReplacesAsTypingWould()
{
    QFETCH(bool, line);
    auto speller = loaded();
    QLineEdit title;
    QPlainTextEdit memo;
    QWidget* box = line ? static_cast<QWidget*>(&title) : static_cast<QWidget*>(&memo);
    checkAsYouType(box, *speller);
    QTest::keyClicks(box, QStringLiteral("red bkie now"));
    const auto text = [&] { return line ? title.text() : memo.toPlainText(); };
    // The cursor in the misspelt word; the menu from the keyboard.
    if (line) {
        title.setCursorPosition(6);
    } else {
        QTextCursor cursor = memo.textCursor();
        cursor.setPosition(6);
        memo.setTextCursor(cursor);
    }
    QMenu* menu = openMenuAtCursor(box, box);
    QVERIFY(menu);
    const QStringList shown = captions(menu);
    QCOMPARE(shown.mid(0, 4), (QStringList{"bike", "-", "Add to Dictionary", "Ignore"}));
    QVERIFY(shown.size() > 6); // the box's usual entries follow
    menu->actions().constFirst()->trigger();
    QCOMPARE(text(), QStringLiteral("red bike now"));
    // One step back with Undo, as a typed change.
    if (line) {
        title.undo();
    } else {
        memo.undo();
    }
    QCOMPARE(text(), QStringLiteral("red bkie now"));

    // No menu of ours on a word that is right ("now" is not in the dictionary, "red" is).
    if (line) {
        title.setCursorPosition(1);
    } else {
        QTextCursor cursor = memo.textCursor();
        cursor.setPosition(1);
        memo.setTextCursor(cursor);
    }
    qDeleteAll(box->findChildren<QMenu*>());
    QMenu* usual = openMenuAtCursor(box, line ? box : memo.viewport());
    QVERIFY(!usual || !captions(usual).contains("Ignore"));
}

void SpellingTest::addToDictionaryIsKeptIgnoreIsNot()
{
    auto speller = loaded();
    QPlainTextEdit memo;
    checkAsYouType(&memo, *speller);
    QTest::keyClicks(&memo, QStringLiteral("Hollowquay bkie"));
    QCOMPARE(underlinedIn(memo).size(), 2);
    // With the mouse, over the word: the text cursor is elsewhere.
    memo.moveCursor(QTextCursor::End);
    QTextCursor over(memo.document());
    over.setPosition(3);
    const QPoint at = memo.cursorRect(over).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, memo.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(memo.viewport(), &click);
    QMenu* menu = memo.findChildren<QMenu*>().value(0);
    QVERIFY(menu);
    const auto action = [](QMenu* m, const QString& caption) {
        for (QAction* a : m->actions()) {
            if (a->text() == caption) {
                return a;
            }
        }
        return static_cast<QAction*>(nullptr);
    };
    action(menu, QStringLiteral("Add to Dictionary"))->trigger();
    QCOMPARE(underlinedIn(memo), (QList<WordSpan>{{11, 4}}));
    qDeleteAll(memo.findChildren<QMenu*>());
    menu = openMenuAtCursor(&memo, &memo);
    QVERIFY(menu);
    action(menu, QStringLiteral("Ignore"))->trigger();
    QVERIFY(underlinedIn(memo).isEmpty());
    QCOMPARE(memo.toPlainText(), QStringLiteral("Hollowquay bkie"));

    // The added word is in the data folder (the folder made when missing); the ignored one is not.
    QFile own(m_dir->filePath(QStringLiteral("data/words.dic")));
    QVERIFY(own.open(QIODevice::ReadOnly));
    QCOMPARE(own.readAll(), QByteArray("Hollowquay\n"));
    auto next = loaded();
    QVERIFY(next->isCorrect(u"Hollowquay"));
    QVERIFY(!next->isCorrect(u"bkie"));
    QVERIFY(next->addToDictionary(QStringLiteral("bkie")));
    QCOMPARE(next->ownWords(), (QStringList{"Hollowquay", "bkie"}));
}

QTEST_MAIN(SpellingTest)
#include "tst_spelling.moc"
