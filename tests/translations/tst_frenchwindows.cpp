/*
 * Checks that translating the windows into French cuts no text that English leaves whole. Each
 * language gets a fresh set of every window, built with no server behind them. Each window is
 * shrunk to its smallest size, and every page of its stacks (or every step of the new listing
 * wizard) is shown in turn. On each page, every visible control is measured against its text,
 * giving a list of control keys per window. The test fails on any key cut in French but not in
 * English, so clipping the English layout already has is tolerated; setting HQ_SCREENSHOT_DIR also
 * saves an image of each measured page.
 */
#include "account/editprofilewindow.h"
#include "account/everifywindow.h"
#include "account/loginwindow.h"
#include "account/newmemberwizard.h"
#include "app/language.h"
#include "bulk/core/outboxposter.h"
#include "bulk/importwindow.h"
#include "connection/services.h"
#include "connection/session.h"
#include "listings/core/addedlistings.h"
#include "listings/editlistingwindow.h"
#include "listings/mainwindow.h"
#include "listings/newlistingwindow.h"
#include "photos/changephotoswindow.h"
#include "ui/reconnectwindow.h"
#include "uisupport/recordingprompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using namespace hq;

namespace {

// Builds the key a cut control is reported and compared under, such as "w/lbl" for a control named
// lbl in a window named w. English and French results are matched by this key, so it depends on
// object names, which translation does not change. Two unnamed controls in one window share a key.
QString nameOf(const QWidget* widget)
{
    return widget->window()->objectName() + u'/' + widget->objectName();
}

// The texts of one control that do not show whole at its size: a label or button narrower (or, wrapped,
// lower) than its text needs, a tab or a column heading that Qt elides.
QStringList cutTexts(const QWidget* widget)
{
    // Hidden controls report nothing, and that includes those on a stacked page not currently
    // shown; cutInWindow shows each page before measuring so every control gets its turn.
    if (!widget->isVisible()) {
        return {};
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty()) {
            return {};
        }
        // A wrapping label can grow downward, so it is cut only when the height it needs at its
        // width exceeds its own height. A single-line label is cut when its minimum width exceeds
        // its width.
        const bool cut = label->wordWrap() ? label->heightForWidth(label->width()) > label->height()
                                           : label->minimumSizeHint().width() > label->width();
        return cut ? QStringList{nameOf(label)} : QStringList{};
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        if (button->text().isEmpty()) {
            return {};
        }
        const QSize needed = button->sizeHint();
        // Buttons are judged by width alone, against their size hint, which includes the style's
        // room around the text and any icon.
        return needed.width() > button->width() ? QStringList{nameOf(button)} : QStringList{};
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        // The group box's minimum size hint covers its title, so a title wider than the box counts
        // as cut.
        return group->minimumSizeHint().width() > group->width() ? QStringList{nameOf(group)} : QStringList{};
    }
    // Tab bars and header views can each report several entries, one per tab or column, so they
    // collect into a list instead of returning a single name.
    QStringList cut;
    if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
        // The style's horizontal tab padding is added to the text width, and a tab is cut when
        // text plus padding is wider than the tab's rectangle.
        const int space = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)) + space > tabs->tabRect(i).width()) {
                cut << nameOf(tabs) + QStringLiteral(" tab %1").arg(i);
            }
        }
    }
    if (const auto* header = qobject_cast<const QHeaderView*>(widget)) {
        // This is the room a heading needs beyond its text: twice the style's header margin plus 4
        // pixels. With a margin of 4 that makes 12, so an 80-pixel heading is reported in any
        // section narrower than 92 pixels.
        const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
        for (int i = 0; i < header->count(); ++i) {
            const QString text = header->model()->headerData(i, header->orientation()).toString();
            // Hidden columns are skipped; otherwise a section that shows nothing would be reported
            // as cut.
            if (!header->isSectionHidden(i) &&
                header->fontMetrics().horizontalAdvance(text) + margins > header->sectionSize(i)) {
                cut << nameOf(header) + QStringLiteral(" column %1").arg(i);
            }
        }
    }
    return cut;
}

void settle()
{
    // Queued posted events, such as the layout requests that a resize or page change leaves
    // behind, are delivered first. The event loop then runs once, so the geometry measured next
    // reflects the change.
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
}

// Every step of a wizard in turn (a stacked page, or the new listing wizard's panels, which it shows one
// at a time), each with the texts cut on it.
QStringList cutInWindow(QWidget* window, const QString& language)
{
    // The edit windows' loading panel lies over their fields until the service answers.
    if (auto* loading = window->findChild<QWidget*>(QStringLiteral("fraLoading"))) {
        loading->hide();
    }
    // expandedTo takes the larger value in each dimension. A window with a minimum size of 400×0
    // and a hint of 320×250 is measured at 400×250.
    window->resize(window->minimumSize().expandedTo(window->minimumSizeHint()));
    settle();
    QStringList cut;
    const auto measure = [&](const QString& page) {
        for (const QWidget* widget : window->findChildren<QWidget*>()) {
            // Only controls of this window count. Windows parented to it, such as those the main
            // window owns, are measured on their own turn.
            if (widget->window() == window) {
                cut << cutTexts(widget);
            }
        }
        // With HQ_SCREENSHOT_DIR set, each measured page is also saved in that folder as
        // language-window-page.png.
        if (const QString out = qEnvironmentVariable("HQ_SCREENSHOT_DIR"); !out.isEmpty()) {
            window->grab().save(QStringLiteral("%1/%2-%3%4.png").arg(out, language, window->objectName(), page));
        }
    };
    QList<QStackedWidget*> stacks;
    for (QStackedWidget* stack : window->findChildren<QStackedWidget*>()) {
        if (stack->window() == window) {
            stacks << stack;
        }
    }
    // The new listing wizard shows its five panels through selectStep rather than a stack index,
    // and it is left on step 1 afterwards. Any stacks it also has are still walked below.
    if (auto* wizard = qobject_cast<listings::NewListingWindow*>(window)) {
        for (int step = 1; step <= 5; ++step) {
            wizard->selectStep(step);
            settle();
            measure(QStringLiteral("-step-%1").arg(step));
        }
        wizard->selectStep(1);
    } else if (stacks.isEmpty()) {
        // A window with no stack is measured once, as it stands.
        measure({});
    }
    for (QStackedWidget* stack : std::as_const(stacks)) {
        // Each page of each stack is shown and measured. The stack is then returned to the page it
        // was on, so stacks handled later see it as it was loaded.
        const int shown = stack->currentIndex();
        for (int i = 0; i < stack->count(); ++i) {
            stack->setCurrentIndex(i);
            settle();
            measure(QStringLiteral("-step-%1").arg(i + 1));
        }
        stack->setCurrentIndex(shown);
    }
    // A control visible on several pages is measured on each of them, so its key can appear more
    // than once.
    cut.removeDuplicates();
    return cut;
}

// One of each of the program's windows, loaded as the member opens them, with no server behind them.
struct Windows
{
    // Builds the windows in the order they need. The login and main windows come first, then the
    // windows parented to main, then the photos window parented to the edit listing window. The
    // outbox is made before the import window that takes it by reference, and the reconnect window
    // is made last and shown in front of main. The added listings are put into the services before
    // any window receives them.
    explicit Windows(const QString& outboxFolder)
        : session(connection::Endpoints{})
        , added(session)
    {
        services.addedListings = &added;
        login = std::make_unique<account::LoginWindow>(session, prompts, services);
        login->load();
        main = new listings::MainWindow(session, prompts, services);
        // Closing the main window must not delete it, because the destructor deletes it and, with
        // it, every window parented to it.
        main->setAttribute(Qt::WA_DeleteOnClose, false);
        main->load();
        all << login.get() << main;
        auto* wizard = new account::NewMemberWizard(session, prompts, services, main);
        wizard->load();
        auto* verify = new account::EverifyWindow(session, prompts, main);
        verify->load();
        auto* profile = new account::EditProfileWindow(session, prompts, services, main);
        profile->load();
        auto* newListing = new listings::NewListingWindow(session, prompts, services, main);
        newListing->load();
        auto* edit = new listings::EditListingWindow(session, prompts, services, main, QStringLiteral("17"));
        edit->load();
        auto* photos = new photos::ChangePhotosWindow(session, prompts, edit, QStringLiteral("17"));
        photos->load();
        outbox = std::make_unique<bulk::MemberOutbox>(session, added, outboxFolder, QStringLiteral("ann"));
        auto* import = new bulk::ImportWindow(session, prompts, *outbox, main);
        import->load();
        reconnect = std::make_unique<ui::ReconnectWindow>(session);
        reconnect->showInFrontOf(main);
        // all holds the ten windows measured. The test expects ten keys, so two windows sharing an
        // object name would merge into one entry and fail that count.
        all << wizard << verify << profile << newListing << edit << photos << import << reconnect.get();
        settle();
    }
    // Deleting main takes the windows parented to it, including the photos window through the edit
    // listing window. The reconnect window, outbox and login window go afterwards with their
    // unique_ptr members.
    ~Windows() { delete main; }

    test::RecordingPrompts prompts;
    // Declared before added and services, so it already exists when the initializer list hands it
    // to added.
    connection::ClientSession session;
    listings::AddedListings added;
    connection::ProgramServices services;
    std::unique_ptr<account::LoginWindow> login;
    listings::MainWindow* main = nullptr;
    std::unique_ptr<bulk::MemberOutbox> outbox;
    std::unique_ptr<ui::ReconnectWindow> reconnect;
    QList<QWidget*> all;
};

std::map<QString, QStringList> cutInEveryWindow(const QString& language)
{
    // The folder is declared before the windows, so it is removed only after they, and the outbox
    // that uses it, are destroyed.
    QTemporaryDir outboxFolder;
    // A fresh set is built per language, so every text set while loading comes from the catalogue
    // in use at that moment.
    Windows windows(outboxFolder.path());
    std::map<QString, QStringList> cut;
    for (QWidget* window : std::as_const(windows.all)) {
        cut[window->objectName()] = cutInWindow(window, language);
    }
    return cut;
}

} // namespace

class TestFrenchWindows final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyTextFits();
};

// Every window in French at its smallest size: nothing is cut or elided that is not in English too.
void TestFrenchWindows::everyTextFits()
{
    // English runs first, before any other language is installed.
    const std::map<QString, QStringList> english = cutInEveryWindow(QStringLiteral("en"));
    QCOMPARE(english.size(), size_t(10));

    // Installing French affects the windows built from here on; the English results are already
    // taken.
    app::useLanguage(*qApp, QLocale(QLocale::French, QLocale::Canada));
    const std::map<QString, QStringList> french = cutInEveryWindow(QStringLiteral("fr"));
    QCOMPARE(french.size(), english.size());

    {
        // The French catalogue is the one in use, not a silent English.
        QTemporaryDir outboxFolder;
        Windows shown(outboxFolder.path());
        QCOMPARE(shown.login->windowTitle(), QStringLiteral("[Connexion] - Hollowquay BETA v1.1"));
    }

    QStringList faults;
    // Only keys cut in French and not in English are faults. Text clipped in both languages is
    // left to the English layout, and anything cut only in English is ignored.
    for (const auto& [window, cut] : french) {
        const QStringList& before = english.at(window);
        for (const QString& control : cut) {
            if (!before.contains(control)) {
                faults << control;
            }
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("cut in French only:\n") + faults.join(u'\n')));
}

QTEST_MAIN(TestFrenchWindows)
#include "tst_frenchwindows.moc"
