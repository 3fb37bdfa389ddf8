// What a keystroke in the new listing wizard's memo costs with drafts kept against without, the memo
// already holding 5,000 characters; and what taking and queueing one draft costs the window's thread
// (the file is written on the store's own thread). Printed, never asserted.
#include "connection/session.h"
#include "drafts/core/draftstore.h"
#include "drafts/draftkeeper.h"
#include "listings/core/addedlistings.h"
#include "listings/newlistingwindow.h"
#include "ui/prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace hq;

namespace {

// Every message is answered with Keep at once, and no file, link or beep occurs, so no dialog can
// stop the run.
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

// Microseconds per keystroke (press and release, then the events it leaves), over the run.
double typeInMemo(QApplication& app, listings::NewListingWindow& wizard)
{
    auto* memo = wizard.findChild<QPlainTextEdit*>(QStringLiteral("txtMemo"));
    // Lines of words, as a memo is written.
    QString text;
    while (text.size() < MemoLength) {
        // A newline is added once the position modulo 64 passes 56: from 55 a word reaches 60,
        // newlines fill 60 to 63, and words resume at 64.
        text += (text.size() % 64 > 56) ? QStringLiteral("\n") : QStringLiteral("word ");
    }
    text.truncate(MemoLength);
    memo->setPlainText(text);
    // With the cursor at the end, each 'a' is appended to the 5,000 characters already present.
    memo->moveCursor(QTextCursor::End);
    memo->setFocus();
    app.processEvents();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Keystrokes; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(memo, &press);
        QApplication::sendEvent(memo, &release);
        // Events are processed after each keystroke, so work the keystroke queues, such as a draft
        // change, is included in its time.
        app.processEvents();
    }
    // Nanoseconds divided by 1,000 give microseconds, which are then divided by the 400
    // keystrokes.
    return double(timer.nsecsElapsed()) / 1e3 / Keystrokes;
}

// With an even count this takes the upper middle value; with five rounds it is index 2.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    listings::AddedListings added(session);

    std::vector<double> off;
    std::vector<double> on;
    std::vector<double> takes;
    for (int round = 0; round < 5; ++round) {
        // Drafts off and drafts on alternate within each round, so both meet similar load on the
        // shared machine.
        for (const bool keep : {false, true}) {
            auto* store = keep ? new drafts::DraftStore(folder.path(), &session) : nullptr;
            const connection::ProgramServices services{store, &added};
            auto* wizard = new listings::NewListingWindow(session, prompts, services, nullptr);
            wizard->show();
            wizard->load();
            wizard->selectStep(2);
            (keep ? on : off).push_back(typeInMemo(app, *wizard));
            // takes is filled only when the window has a DraftKeeper child.
            if (auto* drafts = wizard->findChild<drafts::DraftKeeper*>()) {
                QElapsedTimer timer;
                timer.start();
                drafts->changed();
                drafts->flush();
                takes.push_back(double(timer.nsecsElapsed()) / 1e3);
            }
            wizard->hide();
            // The window is deleted before the store, so it never outlives the store it was given.
            delete wizard;
            delete store;
            app.processEvents();
        }
    }
    std::printf("new listing wizard, memo of %d characters, %d keystrokes a run, median of 5 runs:\n", MemoLength,
                Keystrokes);
    std::printf("  drafts off: %.1f us a keystroke\n", median(off));
    std::printf("  drafts on:  %.1f us a keystroke (%+.1f us; target under 1000 us more)\n", median(on),
                median(on) - median(off));
    std::printf("  taking and queueing one draft on the window's thread: %.1f us, at most once a second\n",
                median(takes));
    return 0;
}
