/*
 * Checks the French catalogue and the language handling around it without showing any window. The
 * catalogue file is read as XML into entries of context, source, translation and type. One test
 * reruns lupdate on a copy to prove the catalogue and the sources hold the same texts. Another
 * checks that each translation is finished, keeps its placeholders and shortcut marks, and follows
 * French typography. Table-driven tests fix how the language is chosen from the command line and
 * the system's list, and how prices and dates are shown per locale; French is installed once
 * before the tests run.
 */
#include "app/language.h"
#include "listings/core/listingfields.h"
#include "listings/core/mylistingsmodel.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <map>
#include <set>
#include <tuple>

using namespace hq;

namespace {

// Both no-break spaces are accepted before : ? ! ;, but only the ordinary one is accepted inside «
// ».
constexpr QChar Nbsp(0x00A0);
constexpr QChar NarrowNbsp(0x202F);

// One message of the catalogue. type holds the translation's type attribute, which is absent, and
// so empty here, for a finished translation.
struct Entry
{
    QString context;
    QString source;
    QString translation;
    QString type;
};

// Reads every message of a Qt Linguist .ts file. An unreadable file and malformed XML both give an
// empty list, so the callers' emptiness checks catch either case.
std::vector<Entry> readCatalogue(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    std::vector<Entry> entries;
    QXmlStreamReader xml(&file);
    QString context;
    Entry entry;
    // A context's name element comes before its messages, so context holds the enclosing name when
    // each message begins.
    while (!xml.atEnd()) {
        xml.readNext();
        // The end of a message is checked before any start tag. It stores the entry filled by the
        // source and translation tags met since the message started.
        if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            entries.push_back(entry);
        }
        if (!xml.isStartElement()) {
            continue;
        }
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            entry = Entry{context, {}, {}, {}};
        } else if (xml.name() == QLatin1String("source")) {
            entry.source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // The attribute is read before readElementText, which moves the reader past the
            // element.
            entry.type = xml.attributes().value(QLatin1String("type")).toString();
            entry.translation = xml.readElementText();
        }
    }
    if (xml.hasError()) {
        qWarning("%s: %s", qPrintable(path), qPrintable(xml.errorString()));
        return {};
    }
    return entries;
}

// Collects the (context, source) pairs of a catalogue. Translations are ignored, and a source
// repeated in one context counts once.
std::set<std::pair<QString, QString>> keys(const std::vector<Entry>& entries)
{
    std::set<std::pair<QString, QString>> out;
    for (const Entry& e : entries) {
        out.insert({e.context, e.source});
    }
    return out;
}

// The French rules the catalogue keeps: a (narrow) no-break space before : ? ! ;, « » around a
// quotation with no-break spaces inside, … rather than three dots.
QStringList typographyFaults(const QString& text)
{
    QStringList faults;
    // Each character is checked on its own, so one text can give several faults; two straight
    // quotation marks give two.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // At the edges of the text, before and after are null characters, which match neither
        // no-break space.
        const QChar before = i > 0 ? text[i - 1] : QChar();
        const QChar after = i + 1 < text.size() ? text[i + 1] : QChar();
        // Punctuation of prose ends a word; inside one (a file pattern, a shortcut) it is not.
        const bool endsWord = after.isNull() || after.isSpace();
        // Some worked cases. "Nom :" with a plain space fails. "Nom" followed by a no-break space
        // and ":" passes. "*.csv;*.txt" passes because its ';' is followed by '*'. A ':' as the
        // very first character is never checked.
        if (QStringView(u":?!;").contains(c) && i > 0 && endsWord && before != Nbsp && before != NarrowNbsp) {
            faults << QStringLiteral("no no-break space before \"%1\"").arg(c);
        }
        if (c == u'"') {
            faults << QStringLiteral("straight quotation mark instead of « »");
        }
        if (c == u'«' && after != Nbsp) {
            faults << QStringLiteral("no no-break space after «");
        }
        if (c == u'»' && before != Nbsp) {
            faults << QStringLiteral("no no-break space before »");
        }
    }
    // Three dots are reported once, however often they occur.
    if (text.contains(QLatin1String("..."))) {
        faults << QStringLiteral("three dots instead of …");
    }
    return faults;
}

QStringList placeholders(const QString& text)
{
    // The pattern matches a percent sign and one digit, so %10 is seen as %1.
    static const QRegularExpression Marker(QStringLiteral("%\\d"));
    QStringList found;
    for (const QRegularExpressionMatch& m : Marker.globalMatch(text)) {
        found << m.captured();
    }
    // The list is sorted, so a translation may reorder its placeholders: "%1 of %2" and "%2 sur
    // %1" match. Counts still matter, so "%1 %1" and "%1" do not match.
    found.sort();
    return found;
}

} // namespace

class TestTranslations final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The program in French, as --language fr makes it.
    void initTestCase() { app::useLanguage(*QCoreApplication::instance(), QLocale(QLocale::French, QLocale::Canada)); }
    void catalogueHoldsEverySource();
    void frenchIsFinished();
    void languageChoice_data();
    void languageChoice();
    void requestedLanguage_data();
    void requestedLanguage();
    void pricesAndDates_data();
    void pricesAndDates();
    void wireKeepsItsWords();
};

// lupdate run over the sources into a scratch copy of the catalogue must find nothing to add and
// nothing gone: a text added to the program without its translation fails here.
void TestTranslations::catalogueHoldsEverySource()
{
    // HQ_CATALOGUE, HQ_LUPDATE and HQ_SOURCES are string-literal macros. The check below fails,
    // naming the file, if the catalogue reads as empty or unreadable.
    const QString catalogue = QStringLiteral(HQ_CATALOGUE);
    const std::vector<Entry> kept = readCatalogue(catalogue);
    QVERIFY2(!kept.empty(), qPrintable(catalogue));

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString copy = scratch.filePath(QStringLiteral("copy.ts"));
    // lupdate writes into the copy, so the catalogue itself is never changed by the test.
    QVERIFY(QFile::copy(catalogue, copy));
    QProcess lupdate;
    // Output and errors share one channel, so a failing run prints everything lupdate said.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    // -locations none and -no-obsolete make the copy drop any message whose source is gone, so the
    // key sets below can differ in both directions. Only .cpp, .h and .ui files are scanned.
    lupdate.start(QStringLiteral(HQ_LUPDATE),
                  {QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-no-obsolete"),
                   QStringLiteral("-extensions"), QStringLiteral("cpp,h,ui"), QStringLiteral(HQ_SOURCES),
                   QStringLiteral("-ts"), copy});
    // Waits up to 60 seconds; a timeout fails the test.
    QVERIFY(lupdate.waitForFinished(60000));
    QVERIFY2(lupdate.exitCode() == 0, lupdate.readAll().constData());

    const std::vector<Entry> updated = readCatalogue(copy);
    const auto before = keys(kept);
    const auto after = keys(updated);
    QStringList differences;
    // Keys only in the updated copy are texts the sources have but the catalogue lacks. Keys only
    // in the catalogue are texts the sources no longer contain.
    for (const auto& [context, source] : after) {
        if (!before.count({context, source})) {
            differences << QStringLiteral("not in the catalogue: %1 \"%2\"").arg(context, source);
        }
    }
    for (const auto& [context, source] : before) {
        if (!after.count({context, source})) {
            differences << QStringLiteral("no longer in the sources: %1 \"%2\"").arg(context, source);
        }
    }
    QVERIFY2(differences.isEmpty(),
             qPrintable(differences.join(u'\n') +
                        QStringLiteral("\nRun: cmake --build <folder> --target update_translations, then translate.")));
}

void TestTranslations::frenchIsFinished()
{
    const std::vector<Entry> entries = readCatalogue(QStringLiteral(HQ_CATALOGUE));
    QVERIFY(!entries.empty());
    QStringList faults;
    for (const Entry& e : entries) {
        const QString where = QStringLiteral("%1 \"%2\": ").arg(e.context, e.source);
        // Any type attribute, or an empty translation, marks the entry unfinished and skips its
        // other checks.
        if (!e.type.isEmpty() || e.translation.isEmpty()) {
            faults << where + QStringLiteral("unfinished");
            continue;
        }
        // Each %n placeholder must appear as often in the translation as in the source.
        if (placeholders(e.source) != placeholders(e.translation)) {
            faults << where + QStringLiteral("not the same %1, %2... as the source");
        }
        // Only the number of & characters is compared, so "&File" and "Fi&chier" agree, and "&&"
        // counts as two.
        if (e.source.count(u'&') != e.translation.count(u'&')) {
            faults << where + QStringLiteral("not the same keyboard shortcuts (&) as the source");
        }
        for (const QString& fault : typographyFaults(e.translation)) {
            faults << where + fault;
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void TestTranslations::languageChoice_data()
{
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QString>("chosen");
    // system is the system's language list in order of preference, and chosen is the resulting
    // locale name. The rows fix these rules. With nothing requested, the first language the
    // program has wins. French alone becomes Canadian French, and any English becomes Canadian
    // English. C, an empty list or only unknown languages fall back to en_CA. A requested language
    // beats the system's list.
    QTest::newRow("French Canada") << "" << QStringList{"fr-CA", "fr"} << "fr_CA";
    QTest::newRow("French of France keeps its formats") << "" << QStringList{"fr-FR"} << "fr_FR";
    QTest::newRow("French alone is Canada's") << "" << QStringList{"fr"} << "fr_CA";
    QTest::newRow("LANGUAGE's first language the program has")
        << "" << QStringList{"de-DE", "fr-CA", "en-CA"} << "fr_CA";
    QTest::newRow("English before French") << "" << QStringList{"en-GB", "fr-CA"} << "en_CA";
    QTest::newRow("C locale") << "" << QStringList{"C"} << "en_CA";
    QTest::newRow("no language the program has") << "" << QStringList{"de-DE", "ja-JP"} << "en_CA";
    QTest::newRow("nothing") << "" << QStringList{} << "en_CA";
    QTest::newRow("--language fr over an English system") << "fr" << QStringList{"en-US"} << "fr_CA";
    QTest::newRow("--language en over a French system") << "en" << QStringList{"fr-CA"} << "en_CA";
    QTest::newRow("--language with a country") << "fr_FR" << QStringList{"en-US"} << "fr_FR";
}

void TestTranslations::languageChoice()
{
    QFETCH(QString, requested);
    QFETCH(QStringList, system);
    QFETCH(QString, chosen);
    QCOMPARE(app::chooseLanguage(requested, system).name(), chosen);
}

void TestTranslations::requestedLanguage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("language");
    // The argument list includes the program's name first, so an argument in first place is never
    // read as an option. A bare --language gives nothing, and nothing after -- counts.
    QTest::newRow("none") << QStringList{"hollowquay", "--web-host", "h"} << "";
    QTest::newRow("separate value") << QStringList{"hollowquay", "--language", "fr"} << "fr";
    QTest::newRow("joined value") << QStringList{"hollowquay", "--import", "a.csv", "--language=fr_CA"} << "fr_CA";
    QTest::newRow("no value") << QStringList{"hollowquay", "--language"} << "";
    QTest::newRow("after --") << QStringList{"hollowquay", "--", "--language", "fr"} << "";
    QTest::newRow("the program's name") << QStringList{"--language=fr"} << "";
}

void TestTranslations::requestedLanguage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, language);
    QCOMPARE(app::requestedLanguage(arguments), language);
}

void TestTranslations::pricesAndDates_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("shownPrice");
    QTest::addColumn<QString>("posted");
    QTest::addColumn<QString>("shownPosted");
    const QString nbsp(Nbsp);
    // English shows prices and dates as sent. French does several things: it puts the dollar sign
    // after a no-break space, groups thousands with a no-break space and writes a decimal comma.
    // It also translates the fixed price words and Draft. It leaves ISO dates as they are, except
    // under fr_FR, which turns 2026-01-02 into 02/01/2026.
    QTest::newRow("English: as sent") << "en_CA"
                                      << "$1500"
                                      << "$1500"
                                      << "2026-12-13"
                                      << "2026-12-13";
    QTest::newRow("English draft") << "en_CA"
                                   << "For swap"
                                   << "For swap"
                                   << "Draft"
                                   << "Draft";
    QTest::newRow("French amount") << "fr_CA"
                                   << "$900"
                                   << "900" + nbsp + "$"
                                   << "2026-12-13"
                                   << "2026-12-13";
    QTest::newRow("French thousands and cents") << "fr_CA"
                                                << "$1500.50"
                                                << "1" + nbsp + "500,50" + nbsp + "$"
                                                << "Draft"
                                                << "Brouillon";
    QTest::newRow("French each") << "fr_CA"
                                 << "$12 each"
                                 << "12" + nbsp + "$ chacun"
                                 << "2026-01-02"
                                 << "2026-01-02";
    QTest::newRow("French fixed words") << "fr_CA"
                                        << "Please contact"
                                        << "Me contacter"
                                        << "x"
                                        << "x";
    QTest::newRow("French swap") << "fr_CA"
                                 << "For swap"
                                 << "À échanger"
                                 << ""
                                 << "";
    QTest::newRow("French of France dates") << "fr_FR"
                                            << "$7"
                                            << "7" + nbsp + "$"
                                            << "2026-01-02"
                                            << "02/01/2026";
    // A price that is neither a plain amount, an amount with each nor a fixed word is shown
    // unchanged. That includes one already written with a comma. A date that is not ISO is also
    // shown as sent.
    QTest::newRow("anything else as sent") << "fr_CA"
                                           << "$12,50 or best offer"
                                           << "$12,50 or best offer"
                                           << "yesterday"
                                           << "yesterday";
}

// In French a price and a date read the French way; the texts themselves are never changed.
void TestTranslations::pricesAndDates()
{
    QFETCH(QString, locale);
    QFETCH(QString, price);
    QFETCH(QString, shownPrice);
    QFETCH(QString, posted);
    QFETCH(QString, shownPosted);
    QCOMPARE(listings::shownPrice(price, QLocale(locale)), shownPrice);
    QCOMPARE(listings::shownPostedOn(posted, QLocale(locale)), shownPosted);
}

// The price methods travel as the protocol's words whatever the language.
void TestTranslations::wireKeepsItsWords()
{
    // Proves the French catalogue is loaded, so the checks below would catch a protocol word that
    // got translated rather than pass on English alone.
    QVERIFY(QCoreApplication::translate("hq::ui::Prompts", "Error") == QStringLiteral("Erreur"));
    const QStringList words{"Price", "Each", "Swap", "Please Contact"};
    // Each option index maps to its word and back: 0 Price, 1 Each, 2 Swap, 3 Please Contact.
    for (int option = 0; option < words.size(); ++option) {
        QCOMPARE(listings::priceMethodWord(option), words[option]);
        QCOMPARE(listings::priceMethodOption(words[option]), option);
    }
}

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
