// What spelling checked as the member types costs: a keystroke in the new listing wizard's memo
// (5,000 characters of varied words, drafts kept as in bench_draftkeystroke) with the checker on
// against off, and the first check of a whole memo, which is spread over turns of the event loop.
// Uses the system's dictionary (en_CA, then en_US). Printed, never asserted.
#include "connection/session.h"
#include "drafts/core/draftstore.h"
#include "listings/core/addedlistings.h"
#include "listings/newlistingwindow.h"
#include "spelling/core/speller.h"
#include "spelling/spellchecking.h"
#include "ui/prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace hq;

namespace {

class SilentPrompts final : public ui::Prompts
{
public:
    QCoro::Task<ui::Answer> showMessage(QWidget*, const QString&, const QString&, ui::Icon, ui::Buttons) override
    {
        co_return ui::Answer::Keep;
    }
    QString chooseFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    void openUrl(const QUrl&) override {}
    void beep() override {}
};

constexpr int MemoLength = 5000;
constexpr int Keystrokes = 400;

// A memo as members write them: common words, makes and numbers, some typos, in lines.
QString memoText()
{
    const QStringList words =
        QStringLiteral("the bike is in very good condition with new tires and a basket front brakes were replaced last "
                       "summer comes with lock helmet and lights pickup only in the evening cash please no trades "
                       "asking price firm selling because moving to another city frame size medium fits riders between "
                       "five and six feet tall colour red some scratches on the fender see photos for details "
                       "conditon exellent recieve definately seperate occured untill Shimano 21-speed 2019 Trek")
            .split(u' ');
    QRandomGenerator random(30);
    QString text;
    while (text.size() < MemoLength) {
        text += words.at(random.bounded(int(words.size())));
        text += random.bounded(12) == 0 ? QStringLiteral(".\n") : QStringLiteral(" ");
    }
    text.truncate(MemoLength);
    return text;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Microseconds per keystroke (press and release, then the events it leaves), over the run.
double typeInMemo(QApplication& app, QPlainTextEdit* memo)
{
    memo->setPlainText(memoText());
    memo->moveCursor(QTextCursor::End);
    memo->setFocus();
    // The first check done, as before the member goes on typing.
    for (int i = 0; i < 100; ++i) {
        app.processEvents();
    }
    QElapsedTimer timer;
    timer.start();
    // A sentence as members type it, one typo in it.
    const QString typed =
        QStringLiteral("the frame was repainted last spring and the chain is new, pikcup in the evening ");
    for (int i = 0; i < Keystrokes; ++i) {
        const QChar c = typed.at(i % typed.size());
        const auto key = c == u' '   ? Qt::Key_Space
                         : c == u',' ? Qt::Key_Comma
                                     : Qt::Key(Qt::Key_A + (c.unicode() - u'a'));
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(memo, &press);
        QApplication::sendEvent(memo, &release);
        app.processEvents();
    }
    return double(timer.nsecsElapsed()) / 1e3 / Keystrokes;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    SilentPrompts prompts;
    connection::ClientSession session{connection::Endpoints{}};
    session.setCurrentMember({.username = QStringLiteral("bench")});
    drafts::DraftStore drafts(folder.path());
    listings::AddedListings added(session);

    QElapsedTimer loading;
    loading.start();
    spelling::Speller speller(spelling::Speller::systemFolders(), {QStringLiteral("en_CA"), QStringLiteral("en_US")},
                              folder.filePath(QStringLiteral("words.dic")));
    while (speller.isLoading() && loading.elapsed() < 30000) {
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (!speller.isReady()) {
        std::printf("no en_CA or en_US dictionary installed (hunspell-en-ca): nothing to measure\n");
        return 0;
    }
    std::printf("dictionary %s loaded in the background in %lld ms\n", qPrintable(speller.language()),
                static_cast<long long>(loading.elapsed()));

    // The first check of a whole memo, from a cold cache: the passes and the longest of them.
    std::vector<double> firstTotal;
    std::vector<double> firstLongest;
    for (int round = 0; round < 5; ++round) {
        spelling::Speller cold(spelling::Speller::systemFolders(), {speller.language()}, QString());
        while (cold.isLoading()) {
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        QPlainTextEdit memo;
        memo.setPlainText(memoText());
        QElapsedTimer total;
        total.start();
        QElapsedTimer pass;
        pass.start();
        spelling::checkAsYouType(&memo, cold);
        double longest = double(pass.nsecsElapsed()) / 1e3;
        for (int i = 0; i < 50; ++i) {
            pass.restart();
            app.processEvents();
            longest = std::max(longest, double(pass.nsecsElapsed()) / 1e3);
        }
        firstTotal.push_back(double(total.nsecsElapsed()) / 1e3);
        firstLongest.push_back(longest);
    }

    std::vector<double> off;
    std::vector<double> on;
    for (int round = 0; round < 5; ++round) {
        for (const bool check : {false, true}) {
            // The wizard is handed the checker, as in the program.
            const connection::ProgramServices services{&drafts, &added, check ? &speller : nullptr};
            auto* wizard = new listings::NewListingWindow(session, prompts, services, nullptr);
            wizard->show();
            wizard->load();
            wizard->selectStep(2);
            (check ? on : off)
                .push_back(typeInMemo(app, wizard->findChild<QPlainTextEdit*>(QStringLiteral("txtMemo"))));
            wizard->hide();
            delete wizard;
            app.processEvents();
        }
    }
    std::printf("first check of a %d-character memo, median of 5: %.0f us in all, longest pass %.0f us\n", MemoLength,
                median(firstTotal), median(firstLongest));
    std::printf("new listing wizard, drafts on, %d keystrokes a run, median of 5 runs:\n", Keystrokes);
    std::printf("  spelling off: %.1f us a keystroke\n", median(off));
    std::printf("  spelling on:  %.1f us a keystroke (%+.1f us; target under 1000 us more)\n", median(on),
                median(on) - median(off));
    return 0;
}
