/*
 * Drives WindowRegistry through showWindowByName, using FakeWindow objects that keep an enabled
 * flag and a history of events. The table-driven case attaches windows under the ids
 * windowIdFromName gives, sets which start disabled, may destroy one to mimic a closed child, then
 * shows a window by name. It then compares which windows end disabled and which received a
 * "shown:owner" event. The second case checks that an opener registered for a window that is not
 * attached runs, and runs only once.
 */
#include <support/fakewindow.h>

#include <connection/registry.h>

#include <QTest>

using namespace hq::connection;
using hq::testsupport::FakeWindow;
using namespace Qt::StringLiterals;

class TestRegistry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showWindowByName_data();
    void showWindowByName();
    void opensWindowThatIsNotOpen();
};

void TestRegistry::showWindowByName_data()
{
    // The windows attached before the call, and the subset of them that start disabled.
    QTest::addColumn<QStringList>("open");
    QTest::addColumn<QStringList>("disabledBefore");
    // A child that has closed: its window object is gone, without leaving the registry first.
    QTest::addColumn<QString>("closed");
    QTest::addColumn<QString>("name");
    // Expected disabled windows after the call; both lists are sorted before comparing, so the
    // order in a row does not matter.
    QTest::addColumn<QStringList>("disabledAfter");
    // "name:owner" of the window shown, if any.
    QTest::addColumn<QString>("shown");

    // Showing ChangePhotos with four windows open disables Main and EditListing but not Client,
    // and reports Main as the owner in its shown event.
    const QStringList editing = {u"Client"_s, u"Main"_s, u"EditListing"_s, u"ChangePhotos"_s};
    QTest::newRow("ChangePhotos disables Main and EditListing")
        << editing << QStringList() << QString() << u"ChangePhotos"_s << QStringList{u"Main"_s, u"EditListing"_s}
        << u"ChangePhotos:Main"_s;
    // An empty name and a name that differs only in letter case both show nothing and leave Main
    // disabled, so the lookup is case-sensitive.
    QTest::newRow("empty name does nothing")
        << editing << QStringList{u"Main"_s} << QString() << QString() << QStringList{u"Main"_s} << QString();
    QTest::newRow("lower case does nothing")
        << editing << QStringList{u"Main"_s} << QString() << u"main"_s << QStringList{u"Main"_s} << QString();
    // EditProfile is attached and then destroyed; showing Main enables it again and shows it with
    // an empty owner, written "Main:".
    QTest::newRow("Main after a child closed")
        << QStringList{u"Client"_s, u"Main"_s, u"EditProfile"_s} << QStringList{u"Main"_s} << u"EditProfile"_s
        << u"Main"_s << QStringList() << u"Main:"_s;
    QTest::newRow("EditListing after ChangePhotos closed")
        << editing << QStringList{u"Main"_s, u"EditListing"_s} << u"ChangePhotos"_s << u"EditListing"_s
        << QStringList{u"Main"_s} << u"EditListing:Main"_s;
    QTest::newRow("Everify in front of Client") << QStringList{u"Client"_s, u"Everify"_s} << QStringList() << QString()
                                                << u"Everify"_s << QStringList{u"Client"_s} << u"Everify:Client"_s;
    // Main is attached and then destroyed here; Client is shown with no owner and comes out
    // enabled.
    QTest::newRow("Client after a logout") << QStringList{u"Client"_s} << QStringList{u"Client"_s} << u"Main"_s
                                           << u"Client"_s << QStringList() << u"Client:"_s;
}

void TestRegistry::showWindowByName()
{
    QFETCH(QStringList, open);
    QFETCH(QStringList, disabledBefore);
    QFETCH(QString, closed);
    QFETCH(QString, name);
    QFETCH(QStringList, disabledAfter);
    QFETCH(QString, shown);

    WindowRegistry registry;
    std::map<QString, std::unique_ptr<FakeWindow>> windows;
    // Appending closed to open attaches the closed window as well, so the registry still has an
    // entry for it once its object is erased; an empty closed value is skipped.
    for (const QString& window : open + QStringList{closed}) {
        if (!window.isEmpty()) {
            windows[window] = std::make_unique<FakeWindow>(window);
            // The result of windowIdFromName is dereferenced, so every name in the table must map
            // to an id.
            registry.attach(*windowIdFromName(window), windows[window].get(), windows[window].get());
            windows[window]->setWindowEnabled(!disabledBefore.contains(window));
            // History is cleared after setup, so only events caused by showWindowByName are
            // checked.
            windows[window]->clearHistory();
        }
    }
    if (!closed.isEmpty()) {
        // Destroys the closed window's object without detaching it from the registry.
        windows.erase(closed);
    }

    registry.showWindowByName(name);

    QStringList disabled;
    QStringList shownNow;
    // std::map iterates in name order, so shownNow comes out in name order; each row expects at
    // most one shown window.
    for (const auto& [windowName, window] : windows) {
        if (!window->isWindowEnabled()) {
            disabled << windowName;
        }
        for (const QString& event : window->history()) {
            if (event.startsWith(u"shown:")) {
                // mid(6) drops the six characters of "shown:", so "shown:Main" on ChangePhotos
                // becomes "ChangePhotos:Main".
                shownNow << windowName + u':' + event.mid(6);
            }
        }
    }
    std::sort(disabled.begin(), disabled.end());
    std::sort(disabledAfter.begin(), disabledAfter.end());
    QCOMPARE(disabled, disabledAfter);
    QCOMPARE(shownNow, shown.isEmpty() ? QStringList() : QStringList{shown});
    if (!shown.isEmpty()) {
        // Shown first, then enabled, so it comes up usable.
        FakeWindow* target = windows[shown.section(u':', 0, 0)].get();
        QCOMPARE(target->history().last(), u"enabled"_s);
    }
}

void TestRegistry::opensWindowThatIsNotOpen()
{
    WindowRegistry registry;
    FakeWindow main(u"Main"_s);
    registry.attach(hq::connection::WindowId::Main, &main, &main);
    std::unique_ptr<FakeWindow> listing;
    int loads = 0;
    // The opener re-enters the registry: it attaches NewListing, sets the active name and calls
    // showWindowByName again from inside the outer call.
    registry.setOpener(hq::connection::WindowId::NewListing, [&] {
        // The window's Load registers it and shows itself by name.
        ++loads;
        listing = std::make_unique<FakeWindow>(u"NewListing"_s);
        registry.attach(hq::connection::WindowId::NewListing, listing.get(), listing.get());
        registry.setActiveWindowName(u"NewListing"_s);
        registry.showWindowByName(u"NewListing"_s);
    });

    registry.showWindowByName(u"NewListing"_s);
    // The inner call finds NewListing already attached, so the opener runs exactly once.
    QCOMPARE(loads, 1);
    QVERIFY(listing);
    QVERIFY(listing->isWindowEnabled());
    // Main, the only other attached window, ends disabled and is the owner reported in the shown
    // event.
    QVERIFY(!main.isWindowEnabled());
    QVERIFY(listing->history().contains(u"shown:Main"_s));
    QCOMPARE(registry.activeWindowName(), u"NewListing"_s);

    // Once open, showing it again opens nothing new.
    registry.showWindowByName(u"NewListing"_s);
    // The second call finds NewListing attached, so loads stays at 1.
    QCOMPARE(loads, 1);
}

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
