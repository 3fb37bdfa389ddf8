// Time of the edit listing window's loading chain when the category and sub-category lists hold
// 9,999 entries each, replies fed in the order the service sends them. Printed, never asserted.
#include "connection/session.h"
#include "listings/editlistingwindow.h"
#include "protocol/wire.h"
#include "ui/prompts.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace hq;

namespace {

// Every message is answered with Yes at once, so no dialog can stop the loading chain.
class SilentPrompts final : public ui::Prompts
{
public:
    QCoro::Task<ui::Answer> showMessage(QWidget*, const QString&, const QString&, ui::Icon, ui::Buttons) override
    {
        co_return ui::Answer::Yes;
    }
    QString chooseFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    void openUrl(const QUrl&) override {}
    void beep() override {}
};

// Entries are zero-padded to four digits, for example "Category 0042", so text order and number
// order agree up to 9999. Seed 7 gives every run the same shuffle.
QStringList countedList(const QString& code, const QString& prefix, int count)
{
    // Shuffled, so that the window's own sorting is part of what is measured.
    QStringList entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        entries << QStringLiteral("%1 %2").arg(prefix).arg(i, 4, 10, QLatin1Char('0'));
    }
    std::mt19937 random(7);
    std::shuffle(entries.begin(), entries.end(), random);
    // The layout is the code, then the count, then the entries, which is the counted-list shape
    // the window parses.
    return QStringList{code, QString::number(count)} + entries;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int Entries = 9999;
    constexpr int Runs = 15;

    const QStringList categories = countedList(QStringLiteral("EL_CATEGORYDATA"), QStringLiteral("Category"), Entries);
    const QStringList subCategories =
        countedList(QStringLiteral("EL_SUBCATEGORYDATA"), QStringLiteral("Sub-category"), Entries);
    // These are mid-list entries, so the window must search deep into each 9,999-entry list to
    // select them.
    const QString category = QStringLiteral("Category 5000");
    const QString subCategory = QStringLiteral("Sub-category 4999");
    // A count of zero: an empty sub-category list.
    const QStringList emptySubs{QStringLiteral("EL_SUBCATEGORYDATA"), QStringLiteral("0")};
    // The code followed by five empty fields; specifics below fills the first and third.
    const QStringList noSpecifics{QStringLiteral("EL_SPECIFICSDATA"), {}, {}, {}, {}, {}};
    const QStringList specifics{
        QStringLiteral("EL_SPECIFICSDATA"), QStringLiteral("Make"), {}, QStringLiteral("Year"), {}, {}};
    const QStringList details{QStringLiteral("EL_LISTINGDATA-3"),
                              QStringLiteral("Title"),
                              QStringLiteral("Description"),
                              QStringLiteral("Price"),
                              QStringLiteral("10"),
                              QString(),
                              QStringLiteral("Memo"),
                              QStringLiteral("Ford"),
                              QString(),
                              QStringLiteral("1999"),
                              QString(),
                              QString(),
                              QStringLiteral("True"),
                              QStringLiteral("False"),
                              QStringLiteral("True")};
    // The replies of one loading, in order, duplicated requests included.
    const QList<QStringList> replies{categories,
                                     {QStringLiteral("EL_LISTINGDATA-1"), category},
                                     emptySubs,
                                     emptySubs,
                                     subCategories,
                                     subCategories,
                                     {QStringLiteral("EL_LISTINGDATA-2"), subCategory},
                                     noSpecifics,
                                     noSpecifics,
                                     noSpecifics,
                                     noSpecifics,
                                     noSpecifics,
                                     noSpecifics,
                                     noSpecifics,
                                     noSpecifics,
                                     specifics,
                                     details};
    // Messages are built once, before any timing, so only the handling is measured.
    QList<protocol::WireMessage> messages;
    for (const QStringList& reply : replies) {
        messages << protocol::WireMessage(reply);
    }

    connection::ClientSession session{connection::Endpoints{}};
    SilentPrompts prompts;
    std::vector<double> times;
    for (int run = 0; run < Runs; ++run) {
        auto* window = new listings::EditListingWindow(session, prompts, connection::ProgramServices{}, nullptr,
                                                       QStringLiteral("17"));
        window->show();
        window->load();
        app.processEvents();
        QElapsedTimer timer;
        timer.start();
        for (const protocol::WireMessage& message : messages) {
            // Replies go straight to the dispatcher, which skips framing and reading, so each run
            // times only the window's handlers.
            session.dispatcher().deliver(message);
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // A run in which the chain did not finish would time the wrong thing, so the benchmark
        // stops with an error instead.
        if (!window->findChild<QPushButton*>(QStringLiteral("cmdFinish"))->isEnabled() ||
            window->findChild<QComboBox*>(QStringLiteral("cboSubCategory"))->currentText() != subCategory) {
            std::fprintf(stderr, "the chain did not complete\n");
            return 1;
        }
        times.push_back(ms);
        // A fresh window for each run; deleting it and processing events before the next run keeps
        // the earlier window out of the next timing.
        window->close();
        delete window;
        app.processEvents();
    }
    // After sorting the 15 times, index 7 is the median, the first is the best and the last is the
    // worst.
    std::sort(times.begin(), times.end());
    std::printf("edit listing loading chain, %d-entry lists: median %.1f ms, best %.1f ms, worst %.1f ms "
                "(target < 100 ms)\n",
                Entries, times[times.size() / 2], times.front(), times.back());
    return 0;
}
